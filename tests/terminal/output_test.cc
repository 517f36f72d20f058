#include "terminal/output.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "context/door.h"
#include "platform/fake_platform.h"
#include "platform/scratch_dir.h"
#include "terminal/banner.h"
#include "terminal/exits.h"
#include "terminal/pause.h"
#include "terminal/protocol.h"
#include "terminal/tinput.h"

namespace parcelon {
namespace {

using testing::FakeDoor;

TEST(Tprint, LineEndUnlessTerminatorIsSemicolon) {
    struct Case {
        const char* text;
        const char* terminator;
        const char* sent;
        int cursor_row;  // 1-based, afterwards
        int cursor_col;
    } cases[] = {
        {"", "", "\r\n", 2, 1},
        {"Prompt: ", ";", "Prompt: ", 1, 9},
        {"Hello", "", "Hello\r\n", 2, 1},
        {"Hello", "x", "Hello\r\n", 2, 1},
        {"", ";", "", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "' terminator '" + c.terminator + "'");
        for (const char* mode : {"C", "M"}) {
            FakeDoor f("DORINFO1.DEF RBBS", mode);
            TPRINT(f.door, c.text, c.terminator);
            EXPECT_EQ(f.sent(), c.sent);
            // The row reads without trailing blanks; the cursor column shows a trailing
            // blank was stored.
            const std::string text = c.text;
            EXPECT_EQ(f.screen_row(1), text.substr(0, text.find_last_not_of(' ') + 1));
            EXPECT_EQ(f.door.local.screen.cursor_row + 1, c.cursor_row);
            EXPECT_EQ(f.door.local.screen.cursor_col + 1, c.cursor_col);
        }
    }
}

TEST(Tcolor, SequencesInOrder) {
    struct Case {
        int16_t foreground;
        int16_t background;
        const char* sent;
        uint8_t attribute;  // of window 1 afterwards
    } cases[] = {
        {31, 0, "\x1b[0m\x1b[5m\x1b[1m\x1b[37m\x1b[40m", 0x8F},
        {7, 0, "\x1b[0m\x1b[37m\x1b[40m", 0x07},
        {14, 4, "\x1b[0m\x1b[1m\x1b[33m\x1b[41m", 0x4E},
        {12, 0, "\x1b[0m\x1b[1m\x1b[31m\x1b[40m", 0x0C},
        {1, 3, "\x1b[0m\x1b[34m\x1b[46m", 0x31},
        {32, 0, "\x1b[0m\x1b[5m\x1b[1m\x1b[40m", 0x8F},
        {-1, 0, "\x1b[0m\x1b[40m", 0x07},
        {7, 9, "\x1b[0m\x1b[37m", 0x07},
        {7, -1, "\x1b[0m\x1b[37m", 0x07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.foreground) + "," + std::to_string(c.background));
        FakeDoor f;
        TCOLOR(f.door, 9, 2);  // whatever came before is reset first
        f.clear_sent();
        TCOLOR(f.door, c.foreground, c.background);
        EXPECT_EQ(f.sent(), c.sent);
        EXPECT_EQ(f.door.local.window.attribute, c.attribute);
        EXPECT_EQ(f.screen_text(), "");  // the window took every sequence
    }
}

TEST(Tcolor, PlainModeSendsNothing) {
    const int16_t pairs[][2] = {{14, 4}, {31, 0}, {7, 0}, {-1, 9}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::to_string(pair[0]) + "," + std::to_string(pair[1]));
        FakeDoor f("DORINFO1.DEF RBBS", "M");
        const screen::VideoMemory before = f.door.local.screen;
        TCOLOR(f.door, pair[0], pair[1]);
        EXPECT_EQ(f.sent(), "");
        EXPECT_EQ(f.door.local.screen.cells, before.cells);
        EXPECT_EQ(f.door.local.window.attribute, 0x07);
    }
}

TEST(Tcls, ClearsBothOutputsInEachMode) {
    for (const char* mode : {"C", "M"}) {
        SCOPED_TRACE(mode);
        FakeDoor f("DORINFO1.DEF RBBS", mode);
        print(f.door, "old text");
        f.clear_sent();
        TCLS(f.door);
        EXPECT_EQ(f.sent(), std::string(mode) == "C" ? "\x1b[2J\x1b[H" : "\f");
        EXPECT_EQ(f.screen_text(), "");
        EXPECT_EQ(f.door.local.screen.cursor_row, 0);
        EXPECT_EQ(f.door.local.screen.cursor_col, 0);
    }
}

TEST(Tblank, OneBlankPerLine) {
    struct Case {
        int16_t count;
        const char* sent;
    } cases[] = {{3, " \r\n \r\n \r\n"}, {1, " \r\n"}, {0, ""}, {-2, ""}};
    for (const Case& c : cases) {
        for (const char* mode : {"C", "M"}) {
            SCOPED_TRACE(std::to_string(c.count) + " in " + mode);
            FakeDoor f("DORINFO1.DEF RBBS", mode);
            TBLANK(f.door, c.count);
            EXPECT_EQ(f.sent(), c.sent);
            EXPECT_EQ(f.door.local.screen.cursor_row, c.count > 0 ? c.count : 0);
        }
    }
}

// Output never ends the session itself: the text reaches the window, the loss is the line's to
// report, and the session's wait acts on it.
TEST(Output, HangUpAtSendIsReportedAndTheSessionsWaitEndsIt) {
    FakeDoor f;
    f.fake.line.hang_up();
    print(f.door, "Hello");
    flush_line(f.door.caller, f.door.sys.line);
    EXPECT_EQ(f.fake.line.close_count, 0);
    EXPECT_TRUE(f.fake.line.carrier_lost());
    EXPECT_THROW(end_if_carrier_lost(f.door), SessionEnd);
    EXPECT_EQ(f.screen_row(1), "Hello");
    EXPECT_EQ(f.screen_row(4), "Warning: User Dropped Carrier !");
    EXPECT_EQ(f.screen_text().rfind("Warning"), f.screen_text().find("Warning"));
    EXPECT_FALSE(f.fake.line.is_open());
    EXPECT_EQ(f.fake.line.close_count, 1);
    EXPECT_FALSE(f.door.local.screen.cursor_visible);
}

TEST(Output, HangUpIgnoredUntilArmed) {
    FakeDoor f;
    f.door.caller.carrier_armed = false;
    f.fake.line.hang_up();
    print(f.door, "Hello");
    TCOLOR(f.door, 7, 0);
    TCLS(f.door);
    flush_line(f.door.caller, f.door.sys.line);
    EXPECT_EQ(f.fake.line.close_count, 0);
    EXPECT_TRUE(f.door.local.screen.cursor_visible);
}

// A screen goes to the caller in one piece, handed to the line only when the door is about to
// wait, whatever it waits for.
TEST(Gathering, ScreenGoesToTheLineInOnePieceWhenTheDoorIsAboutToWait) {
    struct Case {
        const char* wait;
        std::function<void(FakeDoor&)> wait_once;
        bool closes;  // the line: what it was handed came before the close
    };
    const Case cases[] = {
        {"for input",
         [](FakeDoor& f) {
             f.fake.caller_types("");
             std::string ignored;
             TINPUT(f.door, ignored);
         },
         false},
        {"in a pause", [](FakeDoor& f) { wait_seconds(f.door, 2); }, false},
        {"for a protocol program",
         [](FakeDoor& f) {
             run_batch(f.door, "XMODEM-D.BAT", {"1", "2400", "A.ZIP"}, "");
         },
         false},
        {"at the end of the session",
         [](FakeDoor& f) { EXPECT_THROW(end_session(f.door), SessionEnd); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        testing::ScratchDir dir("output");
        // run_batch starts nothing when the batch file is missing, and the protocol case would
        // then record no wait for a program.
        testing::write_file("XMODEM-D.BAT", "exit 0\n");
        FakeDoor f;
        BANNER(f.door);
        print_stay(f.door, "Please Insert Parcelon Command : ");
        EXPECT_TRUE(f.fake.line.sends.empty());
        const std::string screen = f.sent();

        std::vector<std::string> handed;  // what the line had when the door began to wait
        // One recorder serves the input, sleep and program hooks, as the cases reach different
        // ones. It reads what the line has been handed, not what is still gathered.
        auto record = [&f, &handed] { handed.push_back(f.fake.line.sent); };
        f.fake.waiter.on_wait = record;
        f.fake.clock.on_sleep = record;
        f.fake.runner.action = [&record](const std::vector<std::string>&) { record(); };
        c.wait_once(f);
        if (c.closes) {
            EXPECT_FALSE(f.fake.line.is_open());
            handed.push_back(f.fake.line.sent);  // the fake line takes bytes only while open
        }
        // The end of the session gives the caller's terminal its own colours back.
        const std::string whole = c.closes ? screen + "\x1b[0m" : screen;
        ASSERT_FALSE(handed.empty());
        EXPECT_EQ(handed.front(), whole);
        ASSERT_FALSE(f.fake.line.sends.empty());
        // The first hand-over alone has the full length; comparing just the text would also accept
        // several small pieces.
        EXPECT_EQ(f.fake.line.sends.front(), whole.size());
    }
}

TEST(Gathering, EachEchoReachesTheLineBeforeTheNextWait) {
    FakeDoor f;
    print_stay(f.door, "Name: ");
    f.fake.caller_types("ab");
    std::vector<std::string> handed;
    f.fake.waiter.on_wait = [&] { handed.push_back(f.fake.line.sent); };
    std::string name;
    TINPUT(f.door, name);
    EXPECT_EQ(name, "ab");
    // Three waits: before a, before b and before the Enter that caller_types adds. The echo of a
    // key is on the line by the wait that follows it.
    EXPECT_EQ(handed, (std::vector<std::string>{"Name: ", "Name: a", "Name: ab"}));
}

TEST(Gathering, OutputWithoutAWaitGoesOutOnceTheGatheringIsFull) {
    FakeDoor f;
    const std::string line(98, 'x');  // 100 bytes with the line end
    const size_t lines = 3 * kLineGather / 100;
    for (size_t i = 0; i < lines; ++i) {
        print(f.door, line);
    }
    ASSERT_GE(f.fake.line.sends.size(), 2u);
    for (size_t piece : f.fake.line.sends) {
        EXPECT_GE(piece, kLineGather);
        EXPECT_LT(piece, kLineGather + 100);
    }
    EXPECT_LT(f.door.caller.line_pending.size(), kLineGather);
    EXPECT_EQ(f.sent().size(), lines * 100);
}

TEST(Pauses, WaitSecondsShowsScreenThenSleeps) {
    FakeDoor f;
    wait_seconds(f.door, 3);
    EXPECT_EQ(f.fake.clock.sleeps, std::vector<int>{3});
    EXPECT_EQ(f.fake.console.presents, 1);
}

TEST(Pauses, PauseWithWaitsForEnterAndDropsWhatWasTyped) {
    FakeDoor f;
    f.fake.caller_types("junk");
    pause_with(f.door, "Press < ENTER > to Continue.");
    // The typed keys are echoed after the prompt, but pause_with gives nothing back, and the Enter
    // ends it with no line end sent.
    EXPECT_EQ(f.sent(), "Press < ENTER > to Continue.junk");
    EXPECT_TRUE(f.fake.waiter.script.empty());
}

TEST(Pauses, UnattendedConsoleDoesNotWait) {
    FakeDoor f("LOCAL");
    // With nobody at the keyboard a wait for Enter would have no end, so the prompt is shown and
    // passed over.
    f.fake.keyboard.set_attended(false);
    pause_with(f.door, "Press < ENTER > to Continue.");
    EXPECT_EQ(f.screen_row(1), "Press < ENTER > to Continue.");
    EXPECT_EQ(f.fake.waiter.waits, 0);
}

}  // namespace
}  // namespace parcelon
