// The sysop's settings as the real binary reads them: PARCELON.CFG in the door's directory under
// the environment, listed by --settings, and a refused value told once on the sysop's terminal
// and once in the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/door_harness.h"
#include "e2e/fault_board.h"
#include "e2e/tmux_screen.h"

namespace parcelon::e2e {
namespace {

namespace fs = std::filesystem;

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

std::set<std::string> names_in(const BoardDir& board) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(board.path())) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

struct Listed {
    std::string value;
    std::string origin;
};

// The --settings lines: a name, its value and its origin, apart by two blanks or more.
std::map<std::string, Listed> listed_settings(const std::string& output) {
    std::map<std::string, Listed> listed;
    const std::regex row("^(PARCELON_[A-Z0-9_]+)  +(.*\\S)  +(\\S.*)$");
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, row)) {
            listed[match[1]] = {match[2], match[3]};
        }
    }
    return listed;
}

TEST(SettingsListing, EverySettingWithItsValueAndWhereItCameFrom) {
    BoardDir board;
    const std::string file =
        "# The test board\r\n"
        "PARCELON_IDLE_MINUTES = 10\r\n"
        "\r\n"
        "parcelon_log=door.log   # a name in lower case\r\n"
        "PARCELON_CHARSET = latin1\r\n"
        "PARCELON_STALL_SECONDS = 30\r\n";
    board.write("PARCELON.CFG", file);
    CallerLine terminal;
    DoorProcess::Options options;
    options.argv = {door_binary(), "--settings"};
    options.cwd = board.path();
    options.env = {{"TERM", "screen"},
                   {"PARCELON_STALL_SECONDS", "45"},
                   {"PARCELON_IDLE_MINUTES", ""},  // set but empty: the file's value holds
                   {"PARCELON_BOARD", ""},
                   {"PARCELON_COM1", ""},
                   {"PARCELON_LOG", ""}};
    options.terminal_fd = terminal.device_fd();
    DoorProcess door(options);
    ASSERT_EQ(door.wait_exit(kPatience, &terminal), 0);

    std::string shown = terminal.received();
    std::erase(shown, '\r');
    const std::map<std::string, Listed> listed = listed_settings(shown);
    const std::map<std::string, Listed> expected = {
        {"PARCELON_IDLE_MINUTES", {"10", "PARCELON.CFG line 2"}},
        {"PARCELON_LOG", {"door.log", "PARCELON.CFG line 4"}},
        {"PARCELON_CHARSET", {"auto", "default"}},
        {"PARCELON_STALL_SECONDS", {"45", "environment"}},
        {"PARCELON_BOARD", {"the Bulletin Board", "default"}},
        {"PARCELON_COM1", {"/dev/ttyS0", "default"}},
        {"PARCELON_COM4", {"/dev/ttyS3", "default"}},
    };
    for (const auto& [name, want] : expected) {
        SCOPED_TRACE(name);
        ASSERT_EQ(listed.count(name), 1u) << shown;
        EXPECT_EQ(listed.at(name).value, want.value);
        EXPECT_EQ(listed.at(name).origin, want.origin);
    }
    EXPECT_EQ(occurrences(shown, "PARCELON.CFG line 5: PARCELON_CHARSET=latin1 is not valid "
                                 "(auto, cp437 or utf8); the default auto is used.\n"),
              1u)
        << shown;
    // Every setting --help names is listed.
    const ProgramResult help = run_program({door_binary(), "--help"});
    ASSERT_EQ(help.exit_code, 0);
    std::smatch named;
    const std::regex help_row("\n  (PARCELON_[A-Z0-9_]+)");
    for (auto it = help.output.cbegin();
         std::regex_search(it, help.output.cend(), named, help_row); it = named.suffix().first) {
        EXPECT_EQ(listed.count(named[1]), 1u) << named[1] << " not listed";
    }
    // It read the settings and nothing else: no terminal set-up, no log, no base.
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    EXPECT_EQ(names_in(board), std::set<std::string>{"PARCELON.CFG"});
    EXPECT_EQ(board.read("PARCELON.CFG"), file);
}

std::vector<std::string> log_lines_with(const BoardDir& board, const std::string& event) {
    std::vector<std::string> found;
    std::istringstream lines(board.read("PARCELON.LOG"));
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" event=" + event) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

// A console session on the sysop's terminal with the board's name from the file, a bad line in
// the file and a bad value in the environment: each refusal is told once on the terminal and
// once in the log, and the door runs on its defaults for them.
TEST(SettingsAtStart, TheFileIsUsedAndEachRefusalToldOnce) {
    if (!tmux_available()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    BoardDir board;
    board.write("PARCELON.CFG",
                "PARCELON_BOARD = \"The Tavern #2\"   # quoted for the #\n"
                "PARCELON_IDLE_MINUTES = soon\n");
    TmuxScreen pane(board, {"LOCAL"}, "screen",
                    "export PARCELON_CHARSET=latin1; unset PARCELON_BOARD PARCELON_LOG "
                    "PARCELON_IDLE_MINUTES");
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(pane.wait_for_screen("Please Insert Parcelon Command :")) << pane.screen();
    pane.type("3");
    pane.enter();
    ASSERT_EQ(pane.wait_exit(), 0) << pane.screen();

    const std::string after = pane.screen();
    EXPECT_EQ(occurrences(after, "Returning Back to The Tavern #2"), 1u) << after;
    EXPECT_EQ(occurrences(after, "PARCELON.CFG line 2: PARCELON_IDLE_MINUTES=soon is not valid"),
              1u)
        << after;
    EXPECT_EQ(occurrences(after, "environment: PARCELON_CHARSET=latin1 is not valid"), 1u)
        << after;

    const std::vector<std::string> refused = log_lines_with(board, "setting-refused");
    ASSERT_EQ(refused.size(), 2u) << board.read("PARCELON.LOG");
    EXPECT_NE(refused[0].find("from=\"PARCELON.CFG line 2\" name=PARCELON_IDLE_MINUTES "
                              "value=soon used=5"),
              std::string::npos)
        << refused[0];
    EXPECT_NE(refused[1].find("from=environment name=PARCELON_CHARSET value=latin1 used=auto"),
              std::string::npos)
        << refused[1];
}

// A maintenance run reads the directory once for both the settings file and what its purge
// clears: the file is found in another letter case, and a rebuild file left under another
// spelling goes, while a base that needs no rebuild stays byte for byte.
TEST(SettingsAtStart, AMaintenanceRunFindsTheFileInAnyLetterCase) {
    BoardDir board;
    write_base(board, {{"JOHN DOE", "ONE.ZIP", "+", 1}, {"JANE DOE", "TWO.ZIP", "*", 0}});
    board.write("parcelon.cfg", "PARCELON_LOG = nightly.log\n");
    board.write("Temp.Ndx", "left by a purge long ago");
    const std::string before = base_bytes(board);

    const ProgramResult update =
        run_program({"/bin/sh", "-c", "cd \"$0\" && unset PARCELON_LOG && exec \"$1\" UPDATE",
                     board.path(), door_binary()});
    ASSERT_EQ(update.exit_code, 0) << update.output;
    EXPECT_NE(update.output.find("Message Base Updated !"), std::string::npos) << update.output;
    EXPECT_EQ(base_bytes(board), before);
    EXPECT_EQ(rebuild_files(board), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(board.file("PARCELON.LOG")));
    EXPECT_NE(board.read("nightly.log").find(" event=purge result=updated"), std::string::npos)
        << board.read("nightly.log");
}

}  // namespace
}  // namespace parcelon::e2e
