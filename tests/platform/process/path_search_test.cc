/*
 * Checks how PATH is split into directories and how a bare name is looked up in them. Each test
 * replaces PATH through a ScopedEnv. The lookup test adds files as it goes, so its expectations
 * depend on their order.
 */
#include "platform/process/path_search.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pty_pair.h"
#include "platform/scratch_dir.h"

namespace parcelon::platform {
namespace {

using testing::ScopedEnv;

// One rule for the runner and the batch-file search alike.
TEST(SearchPath, EmptyEntriesAreTheCurrentDirectory) {
    struct Case {
        const char* path;
        std::vector<std::string> dirs;
    };
    // ":/a:" has an empty entry at each end and so gives three directories; a PATH that is set but
    // empty counts as one empty entry.
    const Case cases[] = {
        {"/usr/bin:/bin", {"/usr/bin", "/bin"}},
        {"/a::/b", {"/a", ".", "/b"}},
        {":/a:", {".", "/a", "."}},
        {"", {"."}},
        {"relative/bin", {"relative/bin"}},
    };
    for (const Case& c : cases) {
        ScopedEnv path("PATH", c.path);
        EXPECT_EQ(search_path(), c.dirs) << '"' << c.path << '"';
    }
}

TEST(SearchPath, WithoutPathTheSystemDirectories) {
    ScopedEnv path("PATH", "");
    // An empty PATH would give "." as above, so the variable itself has to go.
    unsetenv("PATH");
    EXPECT_EQ(search_path(), (std::vector<std::string>{"/bin", "/usr/bin"}));
}

TEST(FindInPath, ExactNameFirstThenTheFirstSpellingIgnoringCase) {
    testing::ScratchDir dir("path_search");
    std::filesystem::create_directories("one");
    std::filesystem::create_directories("two");
    testing::write_file("two/Tool.BAT", "x");
    testing::write_file("two/tool.bat", "x");
    testing::write_file("two/TOOL.BAT", "x");
    ScopedEnv path("PATH", "missing::one:two");
    EXPECT_EQ(find_in_path("TOOL.BAT"), "two/TOOL.BAT");
    EXPECT_EQ(find_in_path("tOOL.bat"), "two/TOOL.BAT");  // byte order: upper case first
    // This matches only when case is ignored, yet it beats the exact two/TOOL.BAT: the exact name
    // is preferred only within one directory.
    testing::write_file("one/tool.BAT", "x");
    EXPECT_EQ(find_in_path("TOOL.BAT"), "one/tool.BAT");  // an earlier directory wins
    testing::write_file("TOOL.BAT", "x");
    EXPECT_EQ(find_in_path("TOOL.BAT"), "./TOOL.BAT");  // the empty entry, before one/
    EXPECT_EQ(find_in_path("one/tool.BAT"), "");
    EXPECT_EQ(find_in_path(""), "");
}

}  // namespace
}  // namespace parcelon::platform
