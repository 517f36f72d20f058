// TINPUT on any sequence of received chunks, local keys, clock seconds and a hang-up, on the
// fake platform with a fake clock. It is called again and again until the session ends; the
// script's end is a termination request. Each line handed back holds only characters 32-126,
// and the echo of each call shows the caller exactly that line.
//
// Input: byte 0 holds flags (bit 0: word wrap on; bit 1: console session; bit 2: plain text
// display). Then events, each a byte E and what it needs: E >> 6 is the kind (0: the next
// E & 63 bytes arrive on the line in one burst; 1: they are one key; 2: the clock moves on
// E & 63 + 1 seconds; 3: the caller hangs up). Keys include the sysop's hot keys, which may
// change the allowance or end the session.
#include <cstdint>
#include <string>
#include <string_view>

#include "context/door.h"
#include "fuzz_support.h"
#include "platform/fake_platform.h"
#include "screen/video_memory.h"
#include "support/hms2secs.h"
#include "terminal/output.h"
#include "terminal/tinput.h"

namespace {

using namespace parcelon;
using testing::Event;

constexpr std::string::size_type kWrapColumn = 65;
constexpr const char* kAllowed = "00:01:00";

bool printable(std::string_view text) {
    for (const unsigned char byte : text) {
        if (byte < 32 || byte > 126) {
            return false;
        }
    }
    return true;
}

// What the caller's screen shows of the line after the echo of one call: characters 32-126,
// each erase sequence taking back the last one shown. Nothing else may be echoed.
std::string seen_line(std::string_view echo) {
    constexpr std::string_view kErase = "\x08 \x08";
    std::string seen;
    while (!echo.empty()) {
        if (echo.starts_with(kErase)) {
            FUZZ_CHECK(!seen.empty());
            seen.pop_back();
            echo.remove_prefix(kErase.size());
            continue;
        }
        FUZZ_CHECK(printable(echo.substr(0, 1)));
        seen.push_back(echo.front());
        echo.remove_prefix(1);
    }
    return seen;
}

void check_window(const Door& door) {
    const screen::Window& w = door.local.window;
    FUZZ_CHECK(w.top == 0 && w.bottom == 22 && w.left == 0 && w.right == 79);
    FUZZ_CHECK(w.row >= w.top && w.row <= w.bottom && w.col >= w.left && w.col <= w.right);
    FUZZ_CHECK(door.local.screen.cursor_row == w.row && door.local.screen.cursor_col == w.col);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const uint8_t flags = data[0];
    testing::FakeDoor f(flags & 2 ? "LOCAL" : "DORINFO1.DEF RBBS", flags & 4 ? "M" : "C");
    Door& door = f.door;
    door.SESSION.TIMEALLOWED = kAllowed;
    door.SESSION.WRAPMODE = flags & 1 ? -1 : 0;

    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    while (!rest.empty()) {
        const uint8_t event = static_cast<uint8_t>(rest.front());
        rest.remove_prefix(1);
        const int count = event & 63;
        switch (event >> 6) {
            case 0:
            case 1: {
                const std::string_view bytes = rest.substr(0, count);
                rest.remove_prefix(bytes.size());
                if (!bytes.empty()) {
                    f.fake.then({event >> 6 == 0 ? Event::kLine : Event::kKey, std::string(bytes)});
                }
                break;
            }
            case 2:
                for (int i = 0; i <= count; ++i) {
                    f.fake.then({Event::kTick, ""});
                }
                break;
            default:
                f.fake.then({Event::kHangUp, ""});
                break;
        }
    }

    bool hung_up = false;
    bool sysop_ended = false;  // Alt-H or Ctrl-C among the keys
    bool sent_back = false;    // Alt-D among them
    for (const Event& e : f.fake.waiter.script) {
        sysop_ended = sysop_ended || (e.kind == Event::kKey &&
                                      (e.bytes.find(std::string("\0#", 2)) != std::string::npos ||
                                       e.bytes.find('\x03') != std::string::npos));
        sent_back = sent_back || (e.kind == Event::kKey &&
                                  e.bytes.find(std::string("\0 ", 2)) != std::string::npos);
    }
    f.fake.waiter.on_wait = [&] {
        if (f.fake.waiter.script.empty()) {
            f.fake.waiter.terminate = true;
        } else if (f.fake.waiter.script.front().kind == Event::kHangUp) {
            hung_up = true;
        }
    };
    const int32_t start = support::HMS2SECS(door.SESSION.STARTTIME);
    // Counted as the door counts it, modulo a day: the Up key may make a session cross midnight.
    auto used_seconds = [&] {
        return ((support::HMS2SECS(f.fake.clock.time_of_day()) - start) % 86400 + 86400) % 86400;
    };
    // Longer than every byte of the input together, so no line typed can equal it.
    const std::string untouched(size + 1, '#');
    for (;;) {
        std::string result = untouched;
        // What the door gathered for the caller goes out before and after the line, so that
        // the bytes sent meanwhile are the echo of this line alone.
        flush_line(door.caller, door.sys.line);
        const size_t sent_before = f.fake.line.sent.size();
        try {
            TINPUT(door, result);
            flush_line(door.caller, door.sys.line);
        } catch (const SessionEnd&) {
            // The only ways out: the time is up, the caller of a door session hung up, the
            // sysop ended the session, or the door was asked to end.
            const int32_t used = used_seconds();
            const auto ends = testing::logged(f.fake.log, "end");
            FUZZ_CHECK(ends.size() == 1);
            const std::string& reason = ends[0].at("reason");
            FUZZ_CHECK(
                (reason == "time-up" && used > support::HMS2SECS(door.SESSION.TIMEALLOWED)) ||
                (reason == "termination" && f.fake.waiter.terminate) ||
                (reason == "sysop" && sysop_ended) || (reason == "back-to-board" && sent_back) ||
                (reason == "carrier-lost" && hung_up && !door.SESSION.console()));
            FUZZ_CHECK(result == untouched);
            FUZZ_CHECK(!door.local.screen.cursor_visible);
            FUZZ_CHECK(door.SESSION.console() || !f.fake.line.is_open());
            check_window(door);
            return 0;
        }
        FUZZ_CHECK(result != untouched);
        // Only what a typist can type is kept, within the line's limit, and the caller saw
        // exactly the line that was handed back (a wrap erased the word it carried).
        FUZZ_CHECK(printable(result) && result.size() <= 255);
        // A chat draws the caller's screen again, prompt and line included.
        if (!door.SESSION.console() && testing::logged(f.fake.log, "chat").empty()) {
            FUZZ_CHECK(seen_line(std::string_view(f.fake.line.sent).substr(sent_before)) == result);
        }
        // The clock moves only while the door waits, and every wait is followed by the time
        // check: no line is handed back once the allowance is used up.
        FUZZ_CHECK(used_seconds() <= support::HMS2SECS(door.SESSION.TIMEALLOWED));
        check_window(door);
        if (door.SESSION.WRAPMODE == -1) {
            // A line handed back past the wrap column has no blank to cut it at.
            FUZZ_CHECK(result.size() <= kWrapColumn || result.find(' ') >= kWrapColumn);
        } else {
            FUZZ_CHECK(door.SESSION.WRAPCARRY.empty());
        }
    }
}
