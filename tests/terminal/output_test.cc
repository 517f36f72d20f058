#include "terminal/output.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake_platform.h"
#include "session/session.h"
#include "terminal/pause.h"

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
            EXPECT_EQ(f.fake.line.sent, c.sent);
            // The row reads without trailing blanks; the cursor column shows a trailing
            // blank was stored.
            const std::string text = c.text;
            EXPECT_EQ(f.screen_row(1), text.substr(0, text.find_last_not_of(' ') + 1));
            EXPECT_EQ(f.door.screen.cursor_row + 1, c.cursor_row);
            EXPECT_EQ(f.door.screen.cursor_col + 1, c.cursor_col);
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
        f.fake.line.sent.clear();
        TCOLOR(f.door, c.foreground, c.background);
        EXPECT_EQ(f.fake.line.sent, c.sent);
        EXPECT_EQ(f.door.window.attribute, c.attribute);
        EXPECT_EQ(f.screen_text(), "");  // the window took every sequence
    }
}

TEST(Tcolor, PlainModeSendsNothing) {
    const int16_t pairs[][2] = {{14, 4}, {31, 0}, {7, 0}, {-1, 9}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::to_string(pair[0]) + "," + std::to_string(pair[1]));
        FakeDoor f("DORINFO1.DEF RBBS", "M");
        const platform::VideoMemory before = f.door.screen;
        TCOLOR(f.door, pair[0], pair[1]);
        EXPECT_EQ(f.fake.line.sent, "");
        EXPECT_EQ(f.door.screen.cells, before.cells);
        EXPECT_EQ(f.door.window.attribute, 0x07);
    }
}

TEST(Tcls, ClearsBothOutputsInEachMode) {
    for (const char* mode : {"C", "M"}) {
        SCOPED_TRACE(mode);
        FakeDoor f("DORINFO1.DEF RBBS", mode);
        print(f.door, "old text");
        f.fake.line.sent.clear();
        TCLS(f.door);
        EXPECT_EQ(f.fake.line.sent, std::string(mode) == "C" ? "\x1b[2J\x1b[H" : "\f");
        EXPECT_EQ(f.screen_text(), "");
        EXPECT_EQ(f.door.screen.cursor_row, 0);
        EXPECT_EQ(f.door.screen.cursor_col, 0);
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
            EXPECT_EQ(f.fake.line.sent, c.sent);
            EXPECT_EQ(f.door.screen.cursor_row, c.count > 0 ? c.count : 0);
        }
    }
}

TEST(Output, HangUpAtSendEndsSessionAfterWindowShowedText) {
    FakeDoor f;
    f.fake.line.hang_up();
    EXPECT_THROW(print(f.door, "Hello"), SessionEnd);
    EXPECT_EQ(f.screen_row(1), "Hello");
    EXPECT_EQ(f.screen_row(4), "Warning: User Dropped Carrier !");
    EXPECT_EQ(f.screen_text().rfind("Warning"), f.screen_text().find("Warning"));
    EXPECT_FALSE(f.fake.line.is_open());
    EXPECT_EQ(f.fake.line.close_count, 1);
    EXPECT_FALSE(f.door.screen.cursor_visible);
}

TEST(Output, HangUpIgnoredUntilArmed) {
    FakeDoor f;
    f.door.carrier_armed = false;
    f.fake.line.hang_up();
    print(f.door, "Hello");
    TCOLOR(f.door, 7, 0);
    TCLS(f.door);
    EXPECT_EQ(f.fake.line.close_count, 0);
    EXPECT_TRUE(f.door.screen.cursor_visible);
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
    EXPECT_EQ(f.fake.line.sent, "Press < ENTER > to Continue.junk");
    EXPECT_TRUE(f.fake.waiter.script.empty());
}

TEST(Pauses, UnattendedConsoleDoesNotWait) {
    FakeDoor f("LOCAL");
    f.fake.keyboard.set_attended(false);
    pause_with(f.door, "Press < ENTER > to Continue.");
    EXPECT_EQ(f.screen_row(1), "Press < ENTER > to Continue.");
    EXPECT_EQ(f.fake.waiter.waits, 0);
}

}  // namespace
}  // namespace parcelon
