// The door binary started the way a board starts it: an RBBS drop file on the command line,
// the caller on a pseudo-terminal, no local terminal. These tests look only at what reaches
// the caller and at how the process ends.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "e2e/caller_keys.h"
#include "e2e/door_harness.h"
#include "terminal/banner.h"

namespace parcelon::e2e {
namespace {

constexpr const char* kBoardName = "Harness Test BBS";
constexpr const char* kPrompt = "Please Insert Parcelon Command : ";

enum class Mode { kColour, kPlain };

// The colour sequences the door's screens use, by PC colour number.
struct Colours {
    Mode mode;
    std::string operator()(std::string_view ansi) const {
        return mode == Mode::kColour ? std::string(ansi) : std::string();
    }
    std::string white() const { return (*this)("\x1b[0m\x1b[37m\x1b[40m"); }                // 7
    std::string green() const { return (*this)("\x1b[0m\x1b[32m\x1b[40m"); }                // 2
    std::string cyan() const { return (*this)("\x1b[0m\x1b[36m\x1b[40m"); }                 // 3
    std::string bright_green() const { return (*this)("\x1b[0m\x1b[1m\x1b[32m\x1b[40m"); }  // 10
    std::string bright_cyan() const { return (*this)("\x1b[0m\x1b[1m\x1b[36m\x1b[40m"); }   // 11
    std::string bright_red() const { return (*this)("\x1b[0m\x1b[1m\x1b[31m\x1b[40m"); }    // 12
    std::string yellow() const { return (*this)("\x1b[0m\x1b[1m\x1b[33m\x1b[40m"); }        // 14
    std::string bright_white() const { return (*this)("\x1b[0m\x1b[1m\x1b[37m\x1b[40m"); }  // 15
    std::string blinking_yellow() const {
        return (*this)("\x1b[0m\x1b[5m\x1b[1m\x1b[33m\x1b[40m");  // 30
    }
};

std::string blanks(int count) {
    return std::string(static_cast<size_t>(count), ' ');
}

std::string blank_lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += " \r\n";
    }
    return text;
}

// The title block that heads every screen.
std::string title_block(Mode mode) {
    Colours c{mode};
    return c.white() + (mode == Mode::kColour ? "\x1b[2J\x1b[H" : "\f") + c.cyan() + blanks(9) +
           "* Parcelon *  The File Transfer Door v1.02\r\n" + blanks(8) + kNoticeLine + "\r\n" +
           c.green() + blanks(8) +
           "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\r\n" + blank_lines(2) +
           c.yellow() + blanks(32) + "\xfe MAIN MENU \xfe\r\n" + blank_lines(2);
}

// The main menu of a caller who has been on for less than a minute, up to the input wait.
std::string main_menu(Mode mode, int minutes_allowed) {
    Colours c{mode};
    std::string text = title_block(mode);
    for (const char* item : {"1.- Download Files", "2.- Upload Files ", "3.- Quit Back to BBS"}) {
        text += c.bright_green() + blanks(30) + item + "\r\n";
    }
    text += blank_lines(3) + c.bright_cyan() + blanks(11) + "You Have Been on 00 Min(s), With " +
            std::to_string(minutes_allowed) + " Min(s) Remaining.\r\n";
    text += c.bright_white() + blanks(24) + kPrompt + c.yellow();
    return text;
}

// In colour the caller's terminal gets its own colours back at the very end.
std::string colours_back(Mode mode) {
    return mode == Mode::kColour ? "\x1b[0m" : "";
}

std::string goodbye(Mode mode) {
    Colours c{mode};
    return blank_lines(3) + c.bright_red() + "Thank You for using Parcelon Door!\r\n" +
           blank_lines(1) + c.bright_cyan() + "Returning Back to " + kBoardName + "\r\n" +
           c.white() + " \r\n" + colours_back(mode);
}

std::string time_up() {
    Colours c{Mode::kColour};
    return title_block(Mode::kColour) + blank_lines(3) + c.blinking_yellow() + blanks(30) +
           "Time Limit is up !\r\n" + blank_lines(3) + c.bright_cyan() + "Returning Back to " +
           kBoardName + "\r\n" + colours_back(Mode::kColour);
}

class DoorSessionTest : public ::testing::Test {
  protected:
    // Starts the door for a caller described by an RBBS drop file.
    DoorSession& start(const RbbsCaller& caller) {
        board_.write("DORINFO1.DEF", rbbs_drop_file(caller));
        session_.emplace(
            board_, line_, std::vector<std::string>{board_.file("DORINFO1.DEF"), "RBBS"},
            std::vector<std::pair<std::string, std::string>>{{"PARCELON_BOARD", kBoardName}});
        return *session_;
    }

    // Waits for the whole main menu, which must be the first thing the caller gets.
    void expect_main_menu(Mode mode, int minutes_allowed) {
        std::string expected = main_menu(mode, minutes_allowed);
        ASSERT_TRUE(line_.wait_for(expected))
            << "received: " << ::testing::PrintToString(line_.received());
        EXPECT_EQ(line_.received().substr(0, expected.size()), expected);
    }

    // While the door waits for a key, nothing more reaches the caller.
    void expect_quiet() {
        line_.collect_for(std::chrono::milliseconds(200));
        EXPECT_EQ(line_.unmatched(), "");
    }

    // Types one key and waits until the door has echoed it.
    void type_key(char key) {
        line_.send(std::string(1, key));
        ASSERT_TRUE(line_.wait_for(std::string(1, key))) << "no echo of " << key;
    }

    BoardDir board_;
    CallerLine line_;
    std::optional<DoorSession> session_;
};

TEST_F(DoorSessionTest, ColourCallerGetsTitleBlockAndMenuByteForByteAndQuits) {
    DoorSession& session = start(RbbsCaller{});
    expect_main_menu(Mode::kColour, 45);
    expect_quiet();

    type_key('3');
    line_.send("\r");
    EXPECT_EQ(session.door.wait_exit(kPatience, &line_), 0);
    EXPECT_EQ(line_.unmatched(), goodbye(Mode::kColour));
}

// A telnet client sends Enter as CR LF in line mode and CR NUL in character mode, in one
// write with the key before it; a terminal's backspace key sends DEL.
TEST(DoorSessionLineEnds, TelnetEnterInOneWriteQuitsFromTheMainMenu) {
    for (const std::string& enter : {std::string("\r\n"), std::string("\r\0", 2)}) {
        SCOPED_TRACE(::testing::PrintToString(enter));
        BoardDir board;
        CallerLine line;
        board.write("DORINFO1.DEF", rbbs_drop_file(RbbsCaller{}));
        DoorSession session(board, line, {board.file("DORINFO1.DEF"), "RBBS"},
                            {{"PARCELON_BOARD", kBoardName}});
        ASSERT_TRUE(line.wait_for(kPrompt)) << ::testing::PrintToString(line.received());
        // A key taken back proves that the input has begun, so the answer is not flushed as
        // typed ahead.
        type(line, "x");
        line.send("\x7f");
        ASSERT_TRUE(line.wait_for("\b \b"));
        line.send("3" + enter);
        EXPECT_EQ(session.door.wait_exit(kPatience, &line), 0);
        EXPECT_EQ(line.unmatched(), "3" + goodbye(Mode::kColour));
    }
}

TEST_F(DoorSessionTest, PlainTextCallerNeverGetsAnEscapeByte) {
    RbbsCaller caller;
    caller.graphics = "0";
    caller.minutes = "30";
    DoorSession& session = start(caller);
    expect_main_menu(Mode::kPlain, 30);
    expect_quiet();

    // An invalid choice and its pause, then quit: every screen goes out without colour.
    type_key('7');
    line_.send("\r");
    ASSERT_TRUE(line_.wait_for("Invalid Choice. Try Again.\r\n"));
    ASSERT_TRUE(line_.wait_for(std::string("\f") + blanks(9) + "* Parcelon *", kPatience));
    ASSERT_TRUE(line_.wait_for(kPrompt));
    type_key('3');
    line_.send("\r");
    EXPECT_EQ(session.door.wait_exit(kPatience, &line_), 0);
    EXPECT_EQ(line_.unmatched(), goodbye(Mode::kPlain));
    EXPECT_EQ(line_.received().find('\x1b'), std::string::npos)
        << ::testing::PrintToString(line_.received());
}

TEST_F(DoorSessionTest, AllowanceOfNoMinutesEndsTheSessionAtTheFirstSecond) {
    RbbsCaller caller;
    caller.minutes = "00";
    auto started = std::chrono::steady_clock::now();
    DoorSession& session = start(caller);
    expect_main_menu(Mode::kColour, 0);

    // No key: the input wait itself notices that the allowance is used up.
    EXPECT_EQ(session.door.wait_exit(kPatience, &line_), 0);
    EXPECT_EQ(line_.unmatched(), time_up());
    // Elapsed time counts in whole seconds of the clock, so the first tick after start-up
    // is already too late; allow for a slow start.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// A screen goes out in one piece; an XOFF from the caller still holds it until the XON.
TEST_F(DoorSessionTest, XoffFromTheCallerHoldsTheScreensUntilXon) {
    DoorSession& session = start(RbbsCaller{});
    expect_main_menu(Mode::kColour, 45);
    type_key('7');
    line_.send("\x13\r");  // XOFF, then Enter: an invalid choice, a pause, the menu again
    line_.collect_for(std::chrono::milliseconds(500));
    EXPECT_EQ(line_.unmatched(), "");
    line_.send("\x11");  // XON
    ASSERT_TRUE(line_.wait_for("Invalid Choice. Try Again.\r\n"));
    ASSERT_TRUE(line_.wait_for(kPrompt + Colours{Mode::kColour}.yellow()));
    type_key('3');
    line_.send("\r");
    EXPECT_EQ(session.door.wait_exit(kPatience, &line_), 0);
    EXPECT_EQ(line_.unmatched(), goodbye(Mode::kColour));
}

TEST_F(DoorSessionTest, HangUpEndsTheDoorWithinASecond) {
    DoorSession& session = start(RbbsCaller{});
    ASSERT_TRUE(line_.wait_for(kPrompt));

    auto hung_up = std::chrono::steady_clock::now();
    line_.hang_up();
    std::optional<int> code = session.door.wait_exit(kPatience);
    auto took = std::chrono::steady_clock::now() - hung_up;
    EXPECT_EQ(code, 0);
    EXPECT_LT(took, std::chrono::seconds(1))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

}  // namespace
}  // namespace parcelon::e2e
