/*
 * Checks how settings are put together from the text of PARCELON.CFG and the environment, and what
 * is reported for entries that are refused. The SettingsFile tests go through combine, which
 * passes the file as a string and the environment as a map, so neither the disk nor the process's
 * own variables matter. The ReadSettings tests call read_settings on a scratch directory. A result
 * carries the settings, one origin for each row of the setting table, and the refusals in the
 * order they were met.
 */
#include "context/read_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "context/setting_table.h"
#include "platform/files/files.h"
#include "platform/pty_pair.h"
#include "platform/scratch_dir.h"

namespace parcelon {
namespace {

using Environment = std::map<std::string, std::string>;

// A name missing from the map is looked up as "", the same as one set to nothing, so the tests
// cannot tell the two apart. The lambda refers to the map without copying it; a default or braced
// map lives until the end of the full expression that calls combine.
SettingsRead combine(std::optional<std::string_view> file, const Environment& environment = {}) {
    return combine_settings(file, [&environment](const std::string& name) {
        const auto found = environment.find(name);
        return found != environment.end() ? found->second : std::string();
    });
}

// The origins run parallel to setting_rows(), so the row's distance from the start of the table is
// its index. The name must be one in the table, as the row is used without a null check.
std::string origin_of(const SettingsRead& read, std::string_view name) {
    const SettingRow* row = find_setting(name);
    return describe_origin(read.origins.at(static_cast<size_t>(row - setting_rows().data())));
}

// Keeps just the texts, so that one comparison covers their number, wording and order.
std::vector<std::string> refusals(const SettingsRead& read) {
    std::vector<std::string> lines;
    for (const RefusedSetting& refused : read.refused) {
        lines.push_back(refused.text);
    }
    return lines;
}

TEST(SettingsFile, NoFileAndNoEnvironmentGiveTheDefaults) {
    // nullopt stands for no file at all, as opposed to a file with no text in it.
    const SettingsRead read = combine(std::nullopt);
    EXPECT_EQ(read.settings.idle_minutes, 5);
    EXPECT_EQ(read.settings.board_name, kDefaultBoardName);
    // The devices are indexed from 0 while the setting names count from 1: PARCELON_COM1 is
    // element 0, so this is the fourth port.
    EXPECT_EQ(read.settings.port_devices[3], "/dev/ttyS3");
    EXPECT_TRUE(read.refused.empty());
    // origin_of depends on this equal length when it uses a row's index.
    ASSERT_EQ(read.origins.size(), setting_rows().size());
    for (const SettingOrigin& origin : read.origins) {
        EXPECT_EQ(describe_origin(origin), "default");
    }
}

// What a sysop writes: comments, blank lines, blanks around "=", DOS line ends, a name in
// lower case, quotes to keep a "#" and blanks, a setting written twice.
TEST(SettingsFile, LinesAsASysopWritesThem) {
    const SettingsRead read = combine(
        "# The door's settings\r\n"
        "\r\n"
        "  PARCELON_IDLE_MINUTES = 10   # ten minutes\r\n"
        "parcelon_charset=utf8\r\n"
        "PARCELON_BOARD = \"  The Tavern #2 \"  # quoted\r\n"
        "PARCELON_STALL_SECONDS=30\n"
        "PARCELON_STALL_SECONDS\t=\t45\n"
        "PARCELON_COM1=/dev/ttyUSB0");
    EXPECT_TRUE(read.refused.empty()) << ::testing::PrintToString(refusals(read));
    EXPECT_EQ(read.settings.idle_minutes, 10);
    EXPECT_EQ(read.settings.charset_setting, CharsetSetting::kUtf8);
    // Both blanks at the front, the one at the end and the "#" inside the quotes survive, while
    // the comment after the closing quote is dropped.
    EXPECT_EQ(read.settings.board_name, "  The Tavern #2 ");
    EXPECT_EQ(read.settings.stall_seconds, 45);
    EXPECT_EQ(read.settings.port_devices[0], "/dev/ttyUSB0");
    EXPECT_EQ(origin_of(read, "PARCELON_IDLE_MINUTES"), "PARCELON.CFG line 3");
    EXPECT_EQ(origin_of(read, "PARCELON_STALL_SECONDS"), "PARCELON.CFG line 7");
    EXPECT_EQ(origin_of(read, "PARCELON_COM1"), "PARCELON.CFG line 8");
    EXPECT_EQ(origin_of(read, "PARCELON_LOG"), "default");
}

TEST(SettingsFile, BadLinesAreNamedByTheirNumber) {
    const SettingsRead read = combine(
        "PARCELON_IDLE_MINUTES=10\n"
        "PARCELON_IDLE_MINUTES=soon\n"
        "PARCELON_CHARSET=latin1\n"
        "just some words\n"
        "=5\n"
        "PARCELON_IDEL_MINUTES=3\n"
        "PARCELON_BOARD=\"Unclosed\n"
        "PARCELON_LOG=\"a\" b\n");
    EXPECT_EQ(refusals(read),
              (std::vector<std::string>{
                  "PARCELON.CFG line 2: PARCELON_IDLE_MINUTES=soon is not valid (a whole number "
                  "from 0 to 1440); the default 5 is used.",
                  "PARCELON.CFG line 3: PARCELON_CHARSET=latin1 is not valid (auto, cp437 or "
                  "utf8); the default auto is used.",
                  "PARCELON.CFG line 4: not a setting (NAME=value); the line is ignored.",
                  "PARCELON.CFG line 5: not a setting (NAME=value); the line is ignored.",
                  "PARCELON.CFG line 6: PARCELON_IDEL_MINUTES is not a setting of the door; the "
                  "line is ignored.",
                  "PARCELON.CFG line 7: PARCELON_BOARD: a value in double quotes must end with "
                  "them; the line is ignored.",
                  "PARCELON.CFG line 8: PARCELON_LOG: a value in double quotes must end with "
                  "them; the line is ignored.",
              }));
    // A refused value gives the default, not what an earlier line said.
    EXPECT_EQ(read.settings.idle_minutes, 5);
    EXPECT_EQ(origin_of(read, "PARCELON_IDLE_MINUTES"), "default");
    EXPECT_EQ(read.settings.board_name, kDefaultBoardName);
    // The parts of the message are also kept separately, with the default in use as text.
    const RefusedSetting& first = read.refused.front();
    EXPECT_EQ(first.from, "PARCELON.CFG line 2");
    EXPECT_EQ(first.name, "PARCELON_IDLE_MINUTES");
    EXPECT_EQ(first.value, "soon");
    EXPECT_EQ(first.used, "5");
}

TEST(SettingsFile, TheEnvironmentWinsOverTheFile) {
    // One setting for each case: idle minutes are in both places and the environment's 20 wins,
    // the log is empty in the environment and keeps the file's value and origin, and the charset
    // is in the environment alone.
    const SettingsRead read = combine("PARCELON_IDLE_MINUTES=10\n"
                                      "PARCELON_LOG=door.log\n"
                                      "PARCELON_BOARD=From the file\n",
                                      {{"PARCELON_IDLE_MINUTES", "20"},
                                       {"PARCELON_LOG", ""},  // set but empty: as if unset
                                       {"PARCELON_CHARSET", "cp437"}});
    EXPECT_TRUE(read.refused.empty());
    EXPECT_EQ(read.settings.idle_minutes, 20);
    EXPECT_EQ(origin_of(read, "PARCELON_IDLE_MINUTES"), "environment");
    EXPECT_EQ(read.settings.log, "door.log");
    EXPECT_EQ(origin_of(read, "PARCELON_LOG"), "PARCELON.CFG line 2");
    EXPECT_EQ(read.settings.charset_setting, CharsetSetting::kCp437);
    EXPECT_EQ(origin_of(read, "PARCELON_CHARSET"), "environment");
}

// A bad value in the environment is refused the same way, once, and gives the default even
// where the file had a good one.
TEST(SettingsFile, ABadEnvironmentValueIsRefusedOnce) {
    const SettingsRead read = combine("PARCELON_CHARSET=utf8\n",
                                      {{"PARCELON_CHARSET", "latin1"},
                                       {"PARCELON_STALL_SECONDS", "1m"}});
    // The map sorts PARCELON_CHARSET first, yet the stall seconds are refused first:
    // combine_settings gets only a lookup function, so the order is that of its own questions.
    EXPECT_EQ(refusals(read),
              (std::vector<std::string>{
                  "environment: PARCELON_STALL_SECONDS=1m is not valid (a whole number from 0 "
                  "to 86400); the default 60 is used.",
                  "environment: PARCELON_CHARSET=latin1 is not valid (auto, cp437 or utf8); "
                  "the default auto is used.",
              }));
    // The result is the default auto and not the file's utf8, so a bad value in the environment
    // still overrides the file.
    EXPECT_EQ(read.settings.charset_setting, CharsetSetting::kAuto);
    EXPECT_EQ(read.settings.stall_seconds, 60);
    EXPECT_EQ(origin_of(read, "PARCELON_CHARSET"), "default");
}

TEST(SettingsFile, AnEmptyValueInTheFileIsTheDefault) {
    const SettingsRead read =
        combine("PARCELON_IDLE_MINUTES=10\nPARCELON_IDLE_MINUTES=\n");
    EXPECT_TRUE(read.refused.empty());
    EXPECT_EQ(read.settings.idle_minutes, 5);
    EXPECT_EQ(origin_of(read, "PARCELON_IDLE_MINUTES"), "PARCELON.CFG line 2");
}

// The door's own reading: the file in the current directory in any letter case, and the
// process's environment over it.
// The same through a listing of the directory read before, as a maintenance run hands it over.
TEST(ReadSettings, TheDoorsDirectoryAndEnvironment) {
    // The directory and the variable are set up inside the loop, so the second pass does not
    // depend on what the first one removed.
    for (const bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "from a listing" : "looked up");
        testing::ScratchDir dir("settings");
        testing::write_file("parcelon.cfg", "PARCELON_IDLE_MINUTES=12\nPARCELON_BOARD=Tavern\n");
        testing::ScopedEnv board("PARCELON_BOARD", "The Inn");
        platform::DirectoryNames listing;
        // The filter ignores letter case, as the file is written in lower case here; a listing
        // without its name would make the listed pass find no file.
        ASSERT_EQ(listing.read([](std::string_view name) {
            return platform::equal_ignoring_case(name, kSettingsFileName);
        }), 0);
        const SettingsRead read = read_settings(listed ? &listing : nullptr);
        EXPECT_TRUE(read.refused.empty());
        EXPECT_EQ(read.settings.idle_minutes, 12);
        EXPECT_EQ(read.settings.board_name, "The Inn");

        std::filesystem::remove("parcelon.cfg");
        // Replaces the listing made while the file existed. The new one accepts no name, so both
        // passes now describe a directory without settings, which is no error.
        listing = {};
        ASSERT_EQ(listing.read([](std::string_view) { return false; }), 0);
        const SettingsRead none = read_settings(listed ? &listing : nullptr);
        EXPECT_TRUE(none.refused.empty());
        EXPECT_EQ(none.settings.idle_minutes, 5);
    }
}

TEST(ReadSettings, AFileThatCannotBeReadIsNamedAndLeftOut) {
    testing::ScratchDir dir("settings");
    // A directory of that name can be found but not read as a file, even by root, whom missing
    // permissions would not stop.
    mkdir("PARCELON.CFG", 0755);
    const SettingsRead read = read_settings();
    ASSERT_EQ(read.refused.size(), 1u);
    EXPECT_TRUE(read.refused[0].text.starts_with("Cannot read PARCELON.CFG: "))
        << read.refused[0].text;
    EXPECT_EQ(read.settings.idle_minutes, 5);

    // The name must be free before a regular file can be written under it.
    rmdir("PARCELON.CFG");
    // The valid first line, 24 bytes with its line end, takes the file just past the limit. Its
    // value 1 would show if a part of the file were used; the expected 5 proves that the whole
    // file is left out.
    testing::write_file("PARCELON.CFG",
                        "PARCELON_IDLE_MINUTES=1\n" + std::string(kSettingsFileLimit, '#'));
    const SettingsRead large = read_settings();
    ASSERT_EQ(large.refused.size(), 1u);
    EXPECT_EQ(large.refused[0].text,
              "Cannot read PARCELON.CFG: it is larger than 64 KB; its settings are not used.");
    EXPECT_EQ(large.settings.idle_minutes, 5);
}

}  // namespace
}  // namespace parcelon
