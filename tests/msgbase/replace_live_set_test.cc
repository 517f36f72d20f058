/*
 * Checks how replace_live_set() puts the rebuilt TEMP files in place of the MESSAGES files. The
 * fixture lays down an old live set, each test adds the rebuild files it needs, and the directory
 * is then examined for what moved, what went and what stayed. The contents are plain words, since
 * the call moves files without reading them as a message base.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "base_dir.h"
#include "msgbase/msgbase.h"

namespace parcelon::msgbase::testing {
namespace {

class ReplaceLiveSetTest : public BaseDir {
  protected:
    void SetUp() override {
        BaseDir::SetUp();
        write_file("MESSAGES.DAT", "old data");
        write_file("MESSAGES.NDX", "old index");
        write_file("MESSAGES.CNT", "7      ");
    }
};

TEST_F(ReplaceLiveSetTest, RebuildSetTakesThePlaceOfTheLiveSet) {
    write_file("TEMP.DAT", "new data");
    write_file("TEMP.NDX", "new index");
    write_file("TEMP.CNT", "2      ");
    EXPECT_EQ(replace_live_set(), 0);
    EXPECT_EQ(read_file("MESSAGES.DAT"), "new data");
    EXPECT_EQ(read_file("MESSAGES.NDX"), "new index");
    EXPECT_EQ(read_file("MESSAGES.CNT"), "2      ");
    EXPECT_FALSE(exists("TEMP.DAT"));
    EXPECT_FALSE(exists("TEMP.NDX"));
    EXPECT_FALSE(exists("TEMP.CNT"));
}

// Without TEMP.DAT the old files are removed and the call still reports success.
TEST_F(ReplaceLiveSetTest, NoRebuildDataMeansTheBaseIsGone) {
    EXPECT_EQ(replace_live_set(), 0);
    EXPECT_TRUE(std::filesystem::is_empty("."));
}

// The old index and counter must not survive beside new data, as their positions and number belong
// to the old messages.
TEST_F(ReplaceLiveSetTest, MissingRebuildCounterAndIndexLeaveEmptyLiveFiles) {
    write_file("TEMP.DAT", "new data");
    EXPECT_EQ(replace_live_set(), 0);
    EXPECT_EQ(read_file("MESSAGES.DAT"), "new data");
    EXPECT_TRUE(exists("MESSAGES.NDX"));
    EXPECT_EQ(read_file("MESSAGES.NDX"), "");
    EXPECT_TRUE(exists("MESSAGES.CNT"));
    EXPECT_EQ(read_file("MESSAGES.CNT"), "");
}

TEST_F(ReplaceLiveSetTest, LiveFilesOfAnyLetterCaseAreReplaced) {
    std::filesystem::rename("MESSAGES.DAT", "messages.dat");
    std::filesystem::rename("MESSAGES.NDX", "Messages.ndx");
    write_file("TEMP.DAT", "new data");
    write_file("temp.ndx", "new index");
    write_file("TEMP.CNT", "2      ");
    EXPECT_EQ(replace_live_set(), 0);
    EXPECT_FALSE(exists("messages.dat"));
    EXPECT_FALSE(exists("Messages.ndx"));
    EXPECT_EQ(read_file("MESSAGES.DAT"), "new data");
    EXPECT_EQ(read_file("MESSAGES.NDX"), "new index");
    // Counting the entries shows that no old file is left under another spelling, where a later
    // lookup by any letter case could find it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              3);
}

TEST_F(ReplaceLiveSetTest, RebuildSetStaysWholeWhenItsDataCannotMove) {
    std::filesystem::remove("MESSAGES.DAT");
    // A directory with something in it can be neither replaced by a file nor simply removed, so
    // moving the data fails. The old index and counter are gone by then, but all three TEMP files
    // remain, so the rebuilt messages are not lost.
    std::filesystem::create_directories("MESSAGES.DAT/inside");
    write_file("TEMP.DAT", "new data");
    write_file("TEMP.NDX", "new index");
    write_file("TEMP.CNT", "2      ");
    EXPECT_EQ(replace_live_set(), EISDIR);
    EXPECT_EQ(read_file("TEMP.DAT"), "new data");
    EXPECT_EQ(read_file("TEMP.NDX"), "new index");
    EXPECT_EQ(read_file("TEMP.CNT"), "2      ");
    EXPECT_FALSE(exists("MESSAGES.NDX"));
    EXPECT_FALSE(exists("MESSAGES.CNT"));
}

}  // namespace
}  // namespace parcelon::msgbase::testing
