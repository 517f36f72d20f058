// The door on the sysop's own terminal: a console session and a run without a command line,
// each in a tmux pane that stands for the local screen.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/door_harness.h"
#include "e2e/tmux_screen.h"

namespace parcelon::e2e {
namespace {

// The text at a 1-based column of a row, empty when the row is shorter.
std::string at(const std::string& row, size_t column, size_t length) {
    return column - 1 < row.size() ? row.substr(column - 1, length) : std::string();
}

class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tmux_available()) {
            GTEST_SKIP() << "tmux is not installed";
        }
    }

    // The terminal is as the door found it: same settings, main screen, cursor shown.
    static void expect_terminal_restored(const TmuxScreen& pane) {
        EXPECT_FALSE(pane.settings_before().empty());
        EXPECT_EQ(pane.settings_after(), pane.settings_before());
        EXPECT_EQ(pane.pane_format("#{alternate_on}"), "0");
        EXPECT_EQ(pane.pane_format("#{cursor_flag}"), "1");
    }

    BoardDir board_;
};

TEST_F(ConsoleTest, ConsoleSessionShowsMenuAndStatusBarThenQuits) {
    TmuxScreen pane(board_, {"local"});
    ASSERT_TRUE(pane.started());
    // The pane's text loses trailing blanks.
    std::optional<std::string> shown = pane.wait_for_screen("Please Insert Parcelon Command :");
    ASSERT_TRUE(shown) << pane.screen();

    std::vector<std::string> rows = lines_of(*shown);
    ASSERT_EQ(rows.size(), 25u) << *shown;
    EXPECT_NE(rows[0].find("* Parcelon *  The File Transfer Door v1.02"), std::string::npos);
    EXPECT_NE(shown->find("MAIN MENU"), std::string::npos);
    EXPECT_NE(shown->find("3.- Quit Back to BBS"), std::string::npos);
    EXPECT_NE(shown->find("You Have Been on 00 Min(s), With 59 Min(s) Remaining."),
              std::string::npos);
    // The status bar: the frame on row 24, the fields on row 25.
    EXPECT_NE(rows[23].find("[ Time ]"), std::string::npos) << rows[23];
    EXPECT_NE(rows[23].find("[ Door Info ]"), std::string::npos) << rows[23];
    EXPECT_EQ(at(rows[24], 4, 6), "00:00:") << rows[24];
    EXPECT_EQ(at(rows[24], 20, 5), "Local") << rows[24];
    EXPECT_EQ(at(rows[24], 33, 5), "SYSOP") << rows[24];
    EXPECT_EQ(at(rows[24], 55, 14), "Parcelon v1.02") << rows[24];

    pane.type("3");
    ASSERT_TRUE(pane.wait_for_screen(": 3")) << pane.screen();
    pane.enter();
    EXPECT_EQ(pane.wait_exit(), 0) << pane.screen();
    expect_terminal_restored(pane);
}

// The door draws on the terminal's normal screen, over what the shell left there: none of it
// stays, the top row included, though the terminal put the cursor back below it.
TEST_F(ConsoleTest, TextTheTerminalShowedBeforeIsGone) {
    TmuxScreen pane(board_, {"local"}, "screen", "printf '%080d\\n' 0 0 0");
    ASSERT_TRUE(pane.started());
    std::optional<std::string> shown = pane.wait_for_screen("Please Insert Parcelon Command :");
    ASSERT_TRUE(shown) << pane.screen();
    std::vector<std::string> rows = lines_of(*shown);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "         * Parcelon *  The File Transfer Door v1.02");
    EXPECT_EQ(shown->find("0000000000"), std::string::npos) << *shown;
    pane.type("3");
    ASSERT_TRUE(pane.wait_for_screen(": 3")) << pane.screen();
    pane.enter();
    EXPECT_EQ(pane.wait_exit(), 0) << pane.screen();
}

TEST_F(ConsoleTest, MissingCommandLineLeavesTheNoticeOnTheScreen) {
    TmuxScreen pane(board_, {});
    ASSERT_TRUE(pane.started());
    EXPECT_EQ(pane.wait_exit(), 0) << pane.screen();

    // The run is over at once; the sysop must still be able to read why.
    std::string shown = pane.screen();
    EXPECT_NE(shown.find("Command Line Missing. Read Document Please."), std::string::npos)
        << shown;
    expect_terminal_restored(pane);
}

// What the door draws before it gives the terminal back is gone from the pane by the time
// anyone can look, so this reads the bytes drawn on a pseudo-terminal instead.
TEST(MissingCommandLine, DrawsTitleBlockAndNoticeOnTheLocalScreen) {
    BoardDir board;
    CallerLine terminal;
    terminal.set_size(80, 25);
    DoorProcess::Options options;
    options.argv = {door_binary()};
    options.cwd = board.path();
    options.env = {{"TERM", "screen"}};
    options.terminal_fd = terminal.device_fd();
    DoorProcess door(options);
    EXPECT_EQ(door.wait_exit(kPatience, &terminal), 0);

    const std::string& drawn = terminal.received();
    for (const char* text : {"* Parcelon *  The File Transfer Door v1.02",
                             "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-",
                             "Command Line Missing. Read Document Please."}) {
        EXPECT_NE(drawn.find(text), std::string::npos)
            << text << " in " << ::testing::PrintToString(drawn);
    }
    // The console bell rings once.
    EXPECT_NE(drawn.find('\a'), std::string::npos);
}

}  // namespace
}  // namespace parcelon::e2e
