// The sysop's hot keys and the requests to end a session, as TINPUT meets them while it waits.
#include "terminal/sysop_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "terminal/output.h"
#include "terminal/timeleft.h"
#include "terminal/tinput.h"

namespace parcelon {
namespace {

using testing::Event;
using testing::FakeDoor;
using testing::logged;
using testing::strip_ansi;

const std::string kF1(kKeyF1);
const std::string kAltH(kKeyAltH);
const std::string kAltD(kKeyAltD);
const std::string kAltK(kKeyAltK);
const std::string kUp(kKeyUp);
const std::string kDown(kKeyDown);

// Row 25 as the status bar writes it for the fake door's caller, on a row that was blank.
std::string fields_row(const std::string& elapsed) {
    // Offsets count from 0, and each replaced length equals its text's length, so the fields after
    // it keep their columns; elapsed must therefore be the eight characters of HH:MM:SS.
    std::string row(80, ' ');
    row.replace(3, 8, elapsed);
    row.replace(19, 6, "Remote");
    row.replace(32, 10, "JOHN SMITH");
    row.replace(54, 14, "Parcelon v1.02");
    // The expected row is compared with screen text that carries no padding, so the blanks after
    // the last field have to go.
    while (row.back() == ' ') {
        row.pop_back();
    }
    return row;
}

void press(FakeDoor& f, const std::vector<std::string>& keys) {
    // The events are queued in order, so keys pressed here reach TINPUT before anything the test
    // queues afterwards.
    for (const std::string& key : keys) {
        f.fake.then({Event::kKey, key});
    }
}

TEST(SysopKeys, ActOnTheSessionAndTypeNothingIntoTheDialogue) {
    struct Case {
        const char* name;
        const char* allowed_before;
        std::vector<std::string> keys;
        const char* allowed_after;
        std::string row25;  // the status bar's second row once the caller has answered
        std::vector<std::string> changes;  // the "time" events logged, in order
    } cases[] = {
        {"F1 shows the help line", "00:45:00", {kF1}, "00:45:00", kHotKeysHelp, {}},
        {"F1 again hides it", "00:45:00", {kF1, kF1}, "00:45:00", fields_row("00:00:00"), {}},
        {"Up adds a minute",
         "00:45:00",
         {kUp},
         "00:46:00",
         "+1 Min: Time Allowed 00:46:00, 46 Min(s) Left.",
         {"+1"}},
        {"Down takes one",
         "00:45:00",
         {kDown},
         "00:44:00",
         "-1 Min: Time Allowed 00:44:00, 44 Min(s) Left.",
         {"-1"}},
        {"the hour is carried",
         "00:59:00",
         {kUp, kUp},
         "01:01:00",
         "+1 Min: Time Allowed 01:01:00, 61 Min(s) Left.",
         {"+1", "+1"}},
        {"no more than a day's clock",
         "23:59:00",
         {kUp},
         "23:59:00",
         "+1 Min: Time Allowed 23:59:00, 1439 Min(s) Left.",
         {"+1"}},
        {"nor cut a day's allowance",
         "24:00:00",
         {kUp},
         "24:00:00",
         "+1 Min: Time Allowed 24:00:00, 1440 Min(s) Left.",
         {"+1"}},
        {"the latest key's note",
         "00:45:00",
         {kF1, kDown},
         "00:44:00",
         "-1 Min: Time Allowed 00:44:00, 44 Min(s) Left.",
         {"-1"}},
        {"the keys of old change nothing",
         "00:45:00",
         {std::string("\0\x16", 2)},
         "00:45:00",
         fields_row("00:00:00"),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDoor f;
        f.door.SESSION.TIMEALLOWED = c.allowed_before;
        press(f, c.keys);
        f.fake.caller_types("ok");
        std::string result;
        TINPUT(f.door, result);
        EXPECT_EQ(result, "ok");
        EXPECT_EQ(f.fake.line.sent, "ok");
        EXPECT_EQ(f.screen_row(1), "ok");
        EXPECT_EQ(f.door.SESSION.TIMEALLOWED, c.allowed_after);
        EXPECT_EQ(f.screen_row(25), c.row25);
        const auto changes = logged(f.fake.log, "time");
        ASSERT_EQ(changes.size(), c.changes.size());
        for (size_t i = 0; i < changes.size(); ++i) {
            EXPECT_EQ(changes[i].at("change"), c.changes[i]);
        }
        if (!changes.empty()) {
            EXPECT_EQ(changes.back().at("allowed"), c.allowed_after);
        }
    }
}

TEST(SysopKeys, ANoteGivesBackTheFieldsOnACleanRowWhenItIsOver) {
    FakeDoor f;
    press(f, {kUp});
    for (int second = 0; second < 10; ++second) {
        f.fake.then({Event::kTick, ""});
    }
    f.fake.caller_types("x");
    std::string result;
    TINPUT(f.door, result);
    EXPECT_EQ(f.screen_row(25), fields_row("00:00:10"));
}

// The note of a time key and the caller's time-left line give the same minutes left, whatever
// the seconds on line.
TEST(SysopKeys, TheNoteAndTheTimeLeftLineCountMinutesAlike) {
    struct Case {
        int on_line;  // seconds on line when Down is pressed
        const char* left;
    } cases[] = {{0, "29"}, {330, "24"}, {359, "24"}, {360, "23"}, {1739, "1"}, {1740, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on_line);
        FakeDoor f;
        f.door.SESSION.TIMEALLOWED = "00:30:00";
        f.fake.clock.advance(c.on_line);
        press(f, {kDown});
        f.fake.caller_types("x");
        std::string result;
        TINPUT(f.door, result);
        EXPECT_NE(f.screen_row(25).find(std::string(", ") + c.left + " Min(s) Left."),
                  std::string::npos)
            << f.screen_row(25);
        f.clear_sent();
        TIMELEFT(f.door, f.door.SESSION, f.door.sys.clock);
        EXPECT_NE(strip_ansi(f.sent()).find(std::string("With ") + c.left + " Min(s) Remaining."),
                  std::string::npos)
            << strip_ansi(f.sent());
    }
}

TEST(SysopKeys, TakingTheLastMinutesEndsTheSessionAtTheTimeLimit) {
    FakeDoor f;
    f.door.SESSION.TIMEALLOWED = "00:01:00";
    press(f, {kDown});
    std::string result;
    EXPECT_THROW(TINPUT(f.door, result), SessionEnd);
    EXPECT_EQ(f.door.SESSION.TIMEALLOWED, "00:00:00");
    EXPECT_NE(strip_ansi(f.fake.line.sent).find("Time Limit is up !"), std::string::npos);
    const auto ends = logged(f.fake.log, "end");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].at("reason"), "time-up");
    EXPECT_EQ(ends[0].at("elapsed"), "00:00:01");
}

// While the caller's keyboard is off what the caller types is dropped, prompt after prompt;
// the sysop's keys still type, and once it is on again the caller's count.
TEST(SysopKeys, TheCallersKeyboardOffAndOnAgain) {
    FakeDoor f;
    press(f, {kAltK});
    f.fake.caller_types("caller");
    f.fake.sysop_types("sysop");
    f.fake.caller_types("again");
    press(f, {kAltK});
    f.fake.caller_types("on");
    std::string first;
    std::string second;
    TINPUT(f.door, first);
    EXPECT_EQ(first, "sysop");
    EXPECT_EQ(f.screen_row(25), "Caller's Keyboard Off (Alt-K turns it on).");
    TINPUT(f.door, second);
    EXPECT_EQ(second, "on");
    EXPECT_EQ(f.fake.line.sent, "sysopon");
    EXPECT_FALSE(f.door.caller.keys_off);
    const auto toggles = logged(f.fake.log, "keyboard");
    ASSERT_EQ(toggles.size(), 2u);
    EXPECT_EQ(toggles[0].at("caller"), "off");
    EXPECT_EQ(toggles[1].at("caller"), "on");
}

// What the caller gets when the sysop ends the session: one line, then the goodbye.
const std::string kEndedBySysop =
    "\r\nThe Sysop has ended your session.\r\n \r\n \r\n \r\nThank You for using Parcelon "
    "Door!\r\n \r\nReturning Back to the Bulletin Board\r\n \r\n";
// And when the sysop sends the caller back to the board: the goodbye alone.
const std::string kBackToBoard =
    "\r\n \r\n \r\n \r\nThank You for using Parcelon Door!\r\n \r\nReturning Back to the "
    "Bulletin Board\r\n \r\n";

TEST(SysopKeys, HangUpAndTerminationRequestsEndTheSessionInOrder) {
    struct Case {
        const char* name;
        const char* cmdline;
        std::string key;  // typed at the sysop's keyboard
        bool interrupt;   // SIGINT: Ctrl-C at the sysop's terminal
        bool terminate;   // SIGTERM
        std::string sent;
        const char* reason;
        int disconnects;  // the line hung up (1) or left up for the board (0)
    } cases[] = {
        {"Alt-H", "DORINFO1.DEF RBBS", kAltH, false, false, kEndedBySysop, "sysop", 1},
        {"Ctrl-C", "DORINFO1.DEF RBBS", "", true, false, kEndedBySysop, "sysop", 1},
        {"Ctrl-C as a key", "DORINFO1.DEF RBBS", "\x03", false, false, kEndedBySysop, "sysop", 1},
        {"Alt-D", "DORINFO1.DEF RBBS", kAltD, false, false, kBackToBoard, "back-to-board", 0},
        {"a termination signal", "DORINFO1.DEF RBBS", "", false, true, "", "termination", 0},
        {"Alt-H at the console", "LOCAL", kAltH, false, false, "", "sysop", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDoor f(c.cmdline);
        print_stay(f.door, "Please Insert Parcelon Command : ");
        flush_line(f.door.caller, f.door.sys.line);
        f.fake.line.sent.clear();
        if (!c.key.empty()) {
            press(f, {c.key});
        }
        f.fake.waiter.interrupt = c.interrupt;
        f.fake.waiter.terminate = c.terminate;
        f.fake.caller_types("never read");
        std::string result = "untouched";
        EXPECT_THROW(TINPUT(f.door, result), SessionEnd);
        EXPECT_EQ(result, "untouched");
        EXPECT_EQ(strip_ansi(f.fake.line.sent), c.sent);
        EXPECT_FALSE(f.fake.line.is_open());
        EXPECT_EQ(f.fake.line.disconnects, c.disconnects);
        const auto ends = logged(f.fake.log, "end");
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].at("reason"), c.reason);
        if (c.sent.empty() && std::string(c.reason) == "sysop") {
            // At the console the sysop sees the same words in the window.
            EXPECT_NE(f.screen_text().find("The Sysop has ended your session."), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace parcelon
