// The title block, the status bar, the time-left line and the three session exits.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "context/door.h"
#include "platform/fake_platform.h"
#include "terminal/banner.h"
#include "terminal/exits.h"
#include "terminal/output.h"
#include "terminal/statusbar.h"
#include "terminal/timeleft.h"

namespace parcelon {
namespace {

using testing::FakeDoor;

std::string esc(const std::string& tail) {
    return "\x1b" + tail;
}

std::string blanks(int count) {
    return std::string(count, ' ');
}

// What TCOLOR sends in display mode "C" for the colours the frame uses.
std::string colour(int foreground) {
    // The reset comes first, so nothing of the previous colour lasts. Colours from 8 add the
    // bright code before the base colour, as 11 is 8 + 3, bright cyan; 30 is 16 + 14 and adds the
    // blink code before that. The background is black in each sequence.
    switch (foreground) {
        case 2:
            return esc("[0m") + esc("[32m") + esc("[40m");
        case 3:
            return esc("[0m") + esc("[36m") + esc("[40m");
        case 7:
            return esc("[0m") + esc("[37m") + esc("[40m");
        case 11:
            return esc("[0m") + esc("[1m") + esc("[36m") + esc("[40m");
        case 12:
            return esc("[0m") + esc("[1m") + esc("[31m") + esc("[40m");
        case 14:
            return esc("[0m") + esc("[1m") + esc("[33m") + esc("[40m");
        case 30:
            return esc("[0m") + esc("[5m") + esc("[1m") + esc("[33m") + esc("[40m");
    }
    // ADD_FAILURE marks the test as failed but lets it run on, so an unlisted colour can't pass by
    // matching an empty string, and the function still has to return a value.
    ADD_FAILURE() << "no sequence listed for colour " << foreground;
    return "";
}

std::string dashes() {
    std::string text;
    for (int i = 0; i < 31; ++i) {
        text += "-=";
    }
    return text + "-";
}

// The title block as the caller receives it, in either display mode.
std::string banner_bytes(bool ansi) {
    // In plain mode the colour strings are empty, so the expression below serves both modes; the
    // clear is then a form feed.
    auto c = [ansi](int foreground) { return ansi ? colour(foreground) : std::string(); };
    return c(7) + (ansi ? esc("[2J") + esc("[H") : "\f") + c(3) + blanks(9) +
           "* Parcelon *  The File Transfer Door v1.02\r\n" + blanks(8) + kNoticeLine + "\r\n" +
           c(2) + blanks(8) + dashes() + "\r\n" + " \r\n \r\n" + c(14) + blanks(32) +
           "\xfe MAIN MENU \xfe\r\n" + " \r\n \r\n";
}

TEST(Banner, BytesAndScreenInBothModes) {
    for (bool ansi : {true, false}) {
        SCOPED_TRACE(ansi ? "C" : "M");
        FakeDoor f("DORINFO1.DEF RBBS", ansi ? "C" : "M");
        print(f.door, "left over from before");
        f.clear_sent();
        BANNER(f.door);
        EXPECT_EQ(f.sent(), banner_bytes(ansi));
        EXPECT_EQ(f.screen_row(1), blanks(9) + "* Parcelon *  The File Transfer Door v1.02");
        EXPECT_EQ(f.screen_row(2), blanks(8) + kNoticeLine);
        EXPECT_EQ(f.screen_row(3), blanks(8) + dashes());
        EXPECT_EQ(f.screen_row(6), blanks(32) + "\xfe MAIN MENU \xfe");
        EXPECT_EQ(f.screen_text().find("left over"), std::string::npos);
        EXPECT_EQ(f.door.local.screen.cursor_row + 1, 9);
        EXPECT_EQ(f.door.local.screen.cursor_col, 0);
        // Cyan title, bright yellow heading on the local screen too (ANSI window only).
        EXPECT_EQ(f.door.local.screen.at(0, 9).attr, ansi ? 0x03 : 0x07);
        EXPECT_EQ(f.door.local.screen.at(5, 32).attr, ansi ? 0x0E : 0x07);
    }
}

// The frame line as box-drawing text, turned into code page 437 bytes.
std::string frame_in_cp437() {
    const std::string drawn =
        "├──[ Time ]───┬───[ Mode ]───┬─────[ Username ]─────┬───────[ Door Info ]──────┤";
    const struct {
        const char* utf8;
        char cp437;
    } boxes[] = {{"├", '\xc3'}, {"─", '\xc4'}, {"┬", '\xc2'}, {"┤", '\xb4'}};
    std::string out;
    // A box character takes three bytes in UTF-8 and one in code page 437, so the read position
    // moves by the length of the match while the output grows by one. Other bytes are copied as
    // they are.
    for (size_t i = 0; i < drawn.size();) {
        bool matched = false;
        for (const auto& box : boxes) {
            // compare shortens the length at the end of the text, so a try near the last bytes
            // doesn't read past it.
            if (drawn.compare(i, std::string(box.utf8).size(), box.utf8) == 0) {
                out.push_back(box.cp437);
                i += std::string(box.utf8).size();
                matched = true;
                break;
            }
        }
        if (!matched) {
            out.push_back(drawn[i++]);
        }
    }
    return out;
}

TEST(StatusBar, FrameLineIsEightyCodePageCharacters) {
    const std::string frame = frame_in_cp437();
    ASSERT_EQ(frame.size(), 80u);
    EXPECT_EQ(std::string(kFrameLine), frame);
}

// Row 25 before the bar: dots in white on blue, so that cleared cells and changed colours show.
constexpr uint8_t kRowAttr = 0x1F;

void prefill_status_rows(FakeDoor& f) {
    for (int row = 23; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) {
            f.door.local.screen.at(row, col) = {'.', kRowAttr};
        }
    }
}

// 1-based column: the text overwrites the cells it covers and nothing else.
void put(std::string& row, int column, const std::string& text) {
    // The row keeps its length only if the text ends within it; otherwise replace would lengthen
    // it. Column 0 isn't allowed, as the subtraction would give a position far past the end.
    row.replace(static_cast<size_t>(column - 1), text.size(), text);
}

TEST(StatusBar, FieldsOverwriteOnlyTheirCells) {
    struct Case {
        const char* name;
        const char* cmdline;
        std::string user;
        const char* mode;
    } cases[] = {
        {"door session", "DORINFO1.DEF RBBS", "JOHN SMITH", "Remote"},
        {"console session", "LOCAL", "SYSOP", "Local"},
        {"a long name runs under the door name", "DOOR.SYS SPITFIRE",
         "BARTHOLOMEW AUGUSTUS FITZWILLIAM-HARGREAVES", "Remote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDoor f(c.cmdline);
        f.door.SESSION.USERNAME = c.user;
        print_stay(f.door, "abc");
        prefill_status_rows(f);
        STATUSBAR(f.door.SESSION, f.door.local, "00:05:23");

        std::string row25(80, '.');
        put(row25, 4, "00:05:23");
        put(row25, 20, c.mode);
        put(row25, 33, c.user);
        put(row25, 55, "Parcelon v1.02");
        EXPECT_EQ(f.screen_row(24), frame_in_cp437());
        EXPECT_EQ(f.screen_row(25), row25);
        for (int row = 23; row < 25; ++row) {
            for (int col = 0; col < 80; ++col) {
                ASSERT_EQ(f.door.local.screen.at(row, col).attr, kRowAttr) << row << "," << col;
            }
        }
        EXPECT_EQ(f.door.local.screen.cursor_row, 0);  // the window's cursor stays after "abc"
        EXPECT_EQ(f.door.local.screen.cursor_col, 3);
        // The caller never sees the bar.
        EXPECT_EQ(f.sent(), f.door.SESSION.console() ? "" : "abc");
    }
}

TEST(TimeLeft, WholeMinutesUsedAndLeftHoursIncluded) {
    struct Case {
        const char* allowed;
        const char* now;  // the session started at 10:00:00
        const char* line;
    } cases[] = {
        {"00:59:00", "10:05:23", "You Have Been on 05 Min(s), With 54 Min(s) Remaining."},
        {"00:59:00", "10:00:00", "You Have Been on 00 Min(s), With 59 Min(s) Remaining."},
        {"01:15:00", "10:05:00", "You Have Been on 05 Min(s), With 70 Min(s) Remaining."},
        {"01:00:00", "10:00:59", "You Have Been on 00 Min(s), With 60 Min(s) Remaining."},
        {"02:00:00", "10:00:00", "You Have Been on 00 Min(s), With 120 Min(s) Remaining."},
        {"01:30:00", "10:10:00", "You Have Been on 10 Min(s), With 80 Min(s) Remaining."},
        {"02:00:00", "11:15:00", "You Have Been on 75 Min(s), With 45 Min(s) Remaining."},
        {"23:59:00", "13:20:00", "You Have Been on 200 Min(s), With 1239 Min(s) Remaining."},
        // More used than allowed (the limit ends the session first): nothing is left.
        {"00:10:00", "10:25:59", "You Have Been on 25 Min(s), With 0 Min(s) Remaining."},
        {"00:59:00", "11:02:00", "You Have Been on 62 Min(s), With 0 Min(s) Remaining."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.allowed) + " at " + c.now);
        FakeDoor f;
        f.door.SESSION.TIMEALLOWED = c.allowed;
        f.fake.clock.set_time(c.now);
        TIMELEFT(f.door, f.door.SESSION, f.door.sys.clock);
        EXPECT_EQ(f.sent(), colour(11) + blanks(11) + c.line + "\r\n");
    }
}

// What the caller is sent on the way out, for a line that is still up; the terminal gets its
// own colours back at the end.
constexpr const char* kColoursBack = "\x1b[0m";

std::string goodbye_bytes(const std::string& board) {
    return " \r\n \r\n \r\n" + colour(12) + "Thank You for using Parcelon Door!\r\n" + " \r\n" +
           colour(11) + "Returning Back to " + board + "\r\n" + colour(7) + " \r\n" + kColoursBack;
}

std::string timeup_bytes(const std::string& board) {
    // Time-up starts with the whole title block, so a change to banner_bytes changes this
    // expectation too. Unlike the goodbye, it has no blank line after the board name.
    return banner_bytes(true) + " \r\n \r\n \r\n" + colour(30) + blanks(30) +
           "Time Limit is up !\r\n" + " \r\n \r\n \r\n" + colour(11) + "Returning Back to " +
           board + "\r\n" + kColoursBack;
}

TEST(Exits, EachEndsInOrder) {
    struct Case {
        const char* name;
        std::function<void(Door&)> exit;
        std::string board;  // empty: the default
        std::string sent;   // in a door session
        const char* last_words;
    } cases[] = {
        {"GOODBYE", GOODBYE, "", goodbye_bytes("the Bulletin Board"),
         "Returning Back to the Bulletin Board"},
        {"GOODBYE, named board", GOODBYE, "Harbour Lights BBS", goodbye_bytes("Harbour Lights BBS"),
         "Returning Back to Harbour Lights BBS"},
        {"TIMEUP", TIMEUP, "Harbour Lights BBS", timeup_bytes("Harbour Lights BBS"),
         "Returning Back to Harbour Lights BBS"},
        {"CARRIERLOST", CARRIERLOST, "", " \r\n \r\nWarning: User Dropped Carrier !\r\n",
         "Warning: User Dropped Carrier !"},
    };
    for (const Case& c : cases) {
        for (const char* cmdline : {"DORINFO1.DEF RBBS", "LOCAL"}) {
            SCOPED_TRACE(std::string(c.name) + " / " + cmdline);
            FakeDoor f(cmdline);
            if (!c.board.empty()) {
                f.door.settings.board_name = c.board;
            }
            const bool console = f.door.SESSION.console();
            const int presents = f.fake.console.presents;
            EXPECT_THROW(c.exit(f.door), SessionEnd);
            EXPECT_EQ(f.sent(), console ? "" : c.sent);
            EXPECT_EQ(f.fake.line.close_count, console ? 0 : 1);
            EXPECT_FALSE(f.fake.line.is_open());
            EXPECT_FALSE(f.door.local.screen.cursor_visible);
            EXPECT_GT(f.fake.console.presents, presents);  // the sysop sees the last screen
            // The last line printed sits just above the cursor, which is on a fresh line.
            ASSERT_GT(f.door.local.screen.cursor_row, 0);
            std::string last_row = f.screen_row(f.door.local.screen.cursor_row);
            if (last_row == "") {  // GOODBYE ends with a single blank line
                last_row = f.screen_row(f.door.local.screen.cursor_row - 1);
            }
            EXPECT_EQ(last_row, c.last_words);
        }
    }
}

// In plain mode no escape sequence goes out, on the way out either.
TEST(Exits, PlainModeEndsWithoutEscapes) {
    FakeDoor f;
    f.door.SESSION.DISPMODE = "M";
    EXPECT_THROW(GOODBYE(f.door), SessionEnd);
    EXPECT_EQ(f.sent(),
              " \r\n \r\n \r\nThank You for using Parcelon Door!\r\n \r\n"
              "Returning Back to the Bulletin Board\r\n \r\n");
}

TEST(Exits, TimeUpScreenKeepsTheTitleBlock) {
    FakeDoor f;
    EXPECT_THROW(TIMEUP(f.door), SessionEnd);
    EXPECT_EQ(f.screen_row(1), blanks(9) + "* Parcelon *  The File Transfer Door v1.02");
    EXPECT_EQ(f.screen_row(6), blanks(32) + "\xfe MAIN MENU \xfe");
    EXPECT_EQ(f.screen_row(12), blanks(30) + "Time Limit is up !");
    EXPECT_EQ(f.door.local.screen.at(11, 30).attr, 0x8E);  // blinking yellow
}

// Output to a dead line only reports the loss; the session's next wait ends it, once, and the
// carrier exit's own output to the dead line starts no second one.
TEST(Exits, CarrierExitOnADeadLineRunsOnce) {
    FakeDoor f;
    print(f.door, "before");
    flush_line(f.door.caller, f.door.sys.line);
    f.fake.then({testing::Event::kHangUp, ""});
    f.fake.waiter.wait_for_input();  // the caller hangs up
    TCLS(f.door);
    flush_line(f.door.caller, f.door.sys.line);
    EXPECT_TRUE(f.fake.line.carrier_lost());
    EXPECT_EQ(f.fake.line.close_count, 0);
    EXPECT_THROW(end_if_carrier_lost(f.door), SessionEnd);
    const std::string shown = f.screen_text();
    size_t first = shown.find("Warning: User Dropped Carrier !");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(shown.find("Warning", first + 1), std::string::npos);
    EXPECT_EQ(f.fake.line.close_count, 1);
    EXPECT_EQ(f.sent(), "before\r\n");
}

}  // namespace
}  // namespace parcelon
