// How a test plays a caller at the door's prompts: the keys are paced by their echoes, as a
// person types them. A line is a CallerLine or anything else with send() and wait_for().
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "e2e/door_harness.h"

namespace parcelon::e2e {

// The end of what a caller received, printable, for a failure message: a transfer's bytes
// before it would drown the rest.
inline std::string last_received(const std::string& received) {
    constexpr size_t kShown = 600;
    return ::testing::PrintToString(
        received.size() > kShown ? received.substr(received.size() - kShown) : received);
}

// Types `keys` one at a time, each once the door has echoed the one before, as a person types
// them. The door empties the line's receive buffer as each input begins, so a first key that
// overtakes the start of the input is lost; it goes out again when no echo came.
template <class Line>
inline void type(Line& line, std::string_view keys) {
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string key(1, keys[i]);
        line.send(key);
        if (i == 0 && !line.wait_for(key, milliseconds(2'000))) {
            line.send(key);
        } else if (i == 0) {
            continue;
        }
        ASSERT_TRUE(line.wait_for(key)) << "no echo of " << key << " in " << keys;
    }
}

// Types `text` and Enter at the prompt on the screen. An empty answer is a key taken back,
// which proves that the input has begun before Enter goes out.
template <class Line>
inline void reply(Line& line, const std::string& text) {
    if (text.empty()) {
        type(line, "x");
        line.send("\b");
        ASSERT_TRUE(line.wait_for("\b \b"));
    } else {
        type(line, text);
    }
    line.send("\r");
}

// Waits for `prompt`, then replies.
template <class Line>
inline void answer(Line& line, std::string_view prompt, const std::string& text) {
    ASSERT_TRUE(line.wait_for(prompt))
        << "no prompt " << prompt << "\nreceived: " << last_received(line.unmatched());
    reply(line, text);
}

}  // namespace parcelon::e2e
