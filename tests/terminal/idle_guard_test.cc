/*
 * Plays prompts in simulated time to check when an idle caller is warned, when the session ends
 * and what starts the count again. Keys and one-second ticks are queued on the fake door first,
 * and TINPUT consumes them as it waits. The outcome is read from the bytes sent, the clock and the
 * "end" log entry. The console case can only be judged by that entry, as its line stays silent.
 */
#include "terminal/idle_guard.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake_platform.h"
#include "terminal/tinput.h"

namespace parcelon {
namespace {

using testing::Event;
using testing::FakeDoor;
using testing::logged;
using testing::strip_ansi;

// Only the fixed start of the warning; the time left and its unit follow.
constexpr const char* kWarning = "Warning: No Key Pressed. Session Ends in ";

// A prompt nobody answers: when the warning came (clock time) and how the session ended.
struct Unanswered {
    std::string warned_at;  // empty: no warning
    std::string warning;
    std::string reason;
    std::string elapsed;
    std::string shown;  // what the caller received, without colours
};

// Runs TINPUT until the session ends. The hook runs at the waits, so the clock is read at the
// first wait that finds the warning already sent, and later waits leave that time alone.
Unanswered wait_unanswered(FakeDoor& f) {
    Unanswered seen;
    f.fake.waiter.on_wait = [&] {
        if (seen.warned_at.empty() && f.fake.line.sent.find(kWarning) != std::string::npos) {
            seen.warned_at = f.fake.clock.time_of_day();
        }
    };
    std::string result;
    EXPECT_THROW(TINPUT(f.door, result), SessionEnd);
    seen.shown = strip_ansi(f.fake.line.sent);
    if (size_t at = seen.shown.find(kWarning); at != std::string::npos) {
        seen.warning = seen.shown.substr(at, seen.shown.find("\r\n", at) - at);
    }
    const auto ends = logged(f.fake.log, "end");
    // With no end entry, or more than one, reason and elapsed stay empty and the callers'
    // comparisons fail.
    if (ends.size() == 1) {
        seen.reason = ends[0].at("reason");
        seen.elapsed = ends[0].at("elapsed");
    }
    return seen;
}

TEST(IdleGuard, WarnsThenEndsAPromptNobodyAnswers) {
    struct Case {
        const char* name;
        const char* cmdline;
        int minutes;
        const char* warned_at;  // the session started at 10:00:00
        const char* warning;
        const char* reason;
        const char* elapsed;
    } cases[] = {
        {"five minutes", "DORINFO1.DEF RBBS", 5, "10:04:00",
         "Warning: No Key Pressed. Session Ends in 1 Min(s) !", "idle", "00:05:00"},
        {"one minute: warned half way", "DORINFO1.DEF RBBS", 1, "10:00:30",
         "Warning: No Key Pressed. Session Ends in 30 Sec(s) !", "idle", "00:01:00"},
        {"no limit", "DORINFO1.DEF RBBS", 0, "", "", "time-up", "00:59:01"},
        {"a console session is not timed", "LOCAL", 5, "", "", "time-up", "00:59:01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDoor f(c.cmdline);
        f.door.settings.idle_minutes = c.minutes;
        const Unanswered seen = wait_unanswered(f);
        EXPECT_EQ(seen.warned_at, c.warned_at);
        EXPECT_EQ(seen.reason, c.reason);
        EXPECT_EQ(seen.elapsed, c.elapsed);
        if (f.door.SESSION.console()) {
            continue;  // nothing reaches a line that is not open
        }
        EXPECT_EQ(seen.warning, c.warning);
        // Exactly one of the two closing screens may appear, so a session ended by the wrong limit
        // fails even if its times match.
        const bool idle = std::string(c.reason) == "idle";
        EXPECT_EQ(seen.shown.find("Inactivity Limit is up !") != std::string::npos, idle);
        EXPECT_EQ(seen.shown.find("Time Limit is up !") != std::string::npos, !idle);
        EXPECT_NE(seen.shown.find("Returning Back to the Bulletin Board"), std::string::npos);
    }
}

// The key at 270 seconds comes 30 before the limit. Counting from it, the second warning falls at
// 510 and Enter at 560, ten seconds before the new end at 570.
TEST(IdleGuard, EveryKeyStartsTheCountAgain) {
    FakeDoor f;
    f.door.settings.idle_minutes = 5;
    // A key after four and a half minutes (warned), Enter 290 seconds after that (warned again).
    for (int second = 0; second < 270; ++second) {
        f.fake.then({Event::kTick, ""});
    }
    f.fake.then({Event::kLine, "a"});
    for (int second = 0; second < 290; ++second) {
        f.fake.then({Event::kTick, ""});
    }
    f.fake.then({Event::kLine, "\r"});
    std::string result;
    TINPUT(f.door, result);
    EXPECT_EQ(result, "a");
    const std::string shown = strip_ansi(f.fake.line.sent);
    const size_t first = shown.find(kWarning);
    ASSERT_NE(first, std::string::npos);
    const size_t second = shown.find(kWarning, first + 1);
    ASSERT_NE(second, std::string::npos);
    // Below the warning the line goes on with what was typed so far, shown again.
    EXPECT_EQ(shown.substr(second), std::string(kWarning) + "1 Min(s) !\r\na");
    // cursor_row counts from 0 and screen_row from 1, hence the added one.
    EXPECT_EQ(f.screen_row(f.door.local.screen.cursor_row + 1), "a");
    EXPECT_TRUE(logged(f.fake.log, "end").empty());
}

// If F1 counted as an answer, the last one, at 58 seconds, would move the end to 00:01:58.
TEST(IdleGuard, TheSysopsKeysAreNoAnswer) {
    FakeDoor f;
    f.door.settings.idle_minutes = 1;
    for (int second = 0; second < 59; ++second) {
        // The length is given because the key starts with a zero byte, which would otherwise end
        // the string at once.
        f.fake.then({Event::kKey, std::string("\0\x3b", 2)});  // F1 on every second
        f.fake.then({Event::kTick, ""});
    }
    const Unanswered seen = wait_unanswered(f);
    EXPECT_EQ(seen.reason, "idle");
    EXPECT_EQ(seen.elapsed, "00:01:00");
}

}  // namespace
}  // namespace parcelon
