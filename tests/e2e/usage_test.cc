// The real binary asked about itself, as a sysop does before setting it up: --help and
// --version answer on the terminal and leave the terminal and the door's directory alone;
// anything else is still the board's command line. The documents name every setting the door
// reads and carry the version the build and the package carry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/door_harness.h"

namespace parcelon::e2e {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const BoardDir& board) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(board.path())) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Asked {
    std::string name;
    std::vector<std::string> args;
    std::string begins;       // the first bytes on the terminal
    std::string ends;         // the last ones
    bool leaves_board_alone;  // no file made or changed in the door's directory
};

void PrintTo(const Asked& asked, std::ostream* out) {
    *out << asked.name;
}

class AskedAboutItselfTest : public ::testing::TestWithParam<Asked> {};

TEST_P(AskedAboutItselfTest, AnswersOnTheTerminalOrStartsAsBefore) {
    const Asked& asked = GetParam();
    BoardDir board;
    // An index with no lock file beside it: any start-up takes the base lock and makes one.
    board.write("MESSAGES.NDX", "");
    CallerLine terminal;
    DoorProcess::Options options;
    options.argv = {door_binary()};
    options.argv.insert(options.argv.end(), asked.args.begin(), asked.args.end());
    options.cwd = board.path();
    options.env = {{"TERM", "screen"}};
    options.terminal_fd = terminal.device_fd();
    DoorProcess door(options);
    EXPECT_EQ(door.wait_exit(kPatience, &terminal), 0);

    const std::string& shown = terminal.received();
    EXPECT_EQ(shown.substr(0, asked.begins.size()), asked.begins) << shown;
    EXPECT_TRUE(shown.ends_with(asked.ends)) << shown;
    if (asked.leaves_board_alone) {
        // No curses set-up: not one escape sequence reached the terminal.
        EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
        EXPECT_EQ(names_in(board), std::set<std::string>{"MESSAGES.NDX"});
        EXPECT_EQ(board.read("MESSAGES.NDX"), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, AskedAboutItselfTest,
    ::testing::Values(
        Asked{"Help",
              {"--help"},
              "Usage: parcelon DROPFILE LAYOUT [IRQn]\n",
              "Documentation: man parcelon; README.md and the other documents in\n  " +
                  std::string(PARCELON_DOC_DIR) + "\n",
              true},
        Asked{"Version",
              {"--version"},
              "parcelon " PARCELON_PROJECT_VERSION "\n",
              "parcelon " PARCELON_PROJECT_VERSION "\n",
              true},
        Asked{"ShortOption", {"-h"}, "", "parcelon: Door Format Missing in Command Line.\n", false},
        Asked{"HelpWithLayout",
              {"--help", "RBBS"},
              "",
              "parcelon: Door Data File Not Found!\n",
              false}),
    [](const ::testing::TestParamInfo<Asked>& info) { return info.param.name; });

// Every setting the door's sources look up, and the one it hands its batch files.
std::set<std::string> settings_read_by_the_door() {
    const std::regex quoted_name("\"(PARCELON_[A-Z0-9_]+)");
    std::set<std::string> names;
    for (const fs::directory_entry& entry :
         fs::recursive_directory_iterator(fs::path(PARCELON_SOURCE_DIR) / "src")) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const std::string text = file_text(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), quoted_name), end; it != end; ++it) {
            names.insert((*it)[1].str());
        }
    }
    return names;
}

TEST(DocumentsTest, HelpAndManualPageNameEverySettingTheDoorReads) {
    const std::set<std::string> settings = settings_read_by_the_door();
    // The ones on main when this was written; more may come.
    for (const char* known : {"PARCELON_COM1", "PARCELON_BOARD", "PARCELON_FILE"}) {
        EXPECT_EQ(settings.count(known), 1u) << known;
    }
    const ProgramResult help = run_program({door_binary(), "--help"});
    ASSERT_EQ(help.exit_code, 0);
    const std::string manual = file_text(fs::path(PARCELON_SOURCE_DIR) / "docs" / "parcelon.1");
    ASSERT_FALSE(manual.empty());
    for (const std::string& name : settings) {
        EXPECT_NE(help.output.find(name), std::string::npos) << name << " missing in --help";
        EXPECT_NE(manual.find(name), std::string::npos) << name << " missing in docs/parcelon.1";
    }
}

TEST(DocumentsTest, ManualPageCarriesTheBuildsVersion) {
    const std::string manual = file_text(fs::path(PARCELON_SOURCE_DIR) / "docs" / "parcelon.1");
    std::smatch header;
    ASSERT_TRUE(
        std::regex_search(manual, header, std::regex("^\\.TH PARCELON 1 \\S+ \"([^\"]*)\"")))
        << manual.substr(0, 200);
    EXPECT_EQ(header[1].str(), "Parcelon " PARCELON_PROJECT_VERSION);
}

}  // namespace
}  // namespace parcelon::e2e
