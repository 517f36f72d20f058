#include "msgbase/set_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base_dir.h"
#include "msgbase/msgbase.h"
#include "msgbase/record.h"
#include "platform/files/files.h"

namespace parcelon::msgbase::testing {
namespace {

// Texts of every kind of length: empty, short, exactly one block, one byte over, long.
std::string text_of(int i) {
    // With the closing byte counted the lengths are 0, 9, 128, 129 and 2001 to 2007, which need 0,
    // 1, 1, 2 and 16 blocks.
    switch (i % 5) {
        case 0:
            return "";
        case 1:
            return "one line\xE3";
        case 2:
            return std::string(127, 'a') + "\xE3";
        case 3:
            return std::string(128, 'b') + "\xE3";
        default:
            return std::string(2000 + i % 7, 'c') + "\xE3";
    }
}

// The message as another data file stores it: under another number, its BLOCKS written with a
// leading zero, the text padded with blanks to whole blocks.
std::string stored_elsewhere(MSGHEADER header, const std::string& text) {
    const int blocks = blocks_for(text.size());
    header.MSGNUM = "31999";
    header.BLOCKS = "0" + std::to_string(blocks);
    std::string record = header.pack() + text;
    record.resize(static_cast<size_t>(blocks) * kBlockSize, ' ');
    return record;
}

class SetWriterTest : public BaseDir {
  protected:
    void SetUp() override {
        BaseDir::SetUp();
        ASSERT_EQ(lock_base(lock_, platform::FileLock::Mode::kExclusive), kOk);
    }
    platform::FileLock lock_;
};

// Enough messages to pass the buffers more than once, every other one copied as another data
// file stores it: the set is the one the same messages appended one by one give, byte for byte,
// and so are the positions.
TEST_F(SetWriterTest, BuildsTheSetTheAppendsWould) {
    const FileSet rebuild = rebuild_set();
    SetWriter writer(rebuild, lock_);
    std::vector<int64_t> written, appended;
    for (int i = 0; i < 4000; ++i) {
        MSGHEADER header = posted("NO. " + std::to_string(i), "F" + std::to_string(i) + ".ZIP");
        int64_t position = 0;
        ASSERT_EQ(i % 2 == 0 ? writer.append(header, text_of(i), position)
                             : writer.append_stored(stored_elsewhere(header, text_of(i)), position),
                  kOk);
        written.push_back(position);
        ASSERT_EQ(APPENDMSG(live_set(), header, text_of(i), position, lock_, Flush::kByCaller),
                  kOk);
        appended.push_back(position);
    }
    ASSERT_EQ(writer.finish(), kOk);
    EXPECT_EQ(writer.messages(), 4000);
    EXPECT_EQ(written, appended);
    EXPECT_GT(read_file("TEMP.DAT").size(), 2u * 1024 * 1024);
    EXPECT_EQ(read_file("TEMP.DAT"), read_file("MESSAGES.DAT"));
    EXPECT_EQ(read_file("TEMP.NDX"), read_file("MESSAGES.NDX"));
    EXPECT_EQ(read_file("TEMP.CNT"), read_file("MESSAGES.CNT"));
}

TEST_F(SetWriterTest, NothingAppendedMakesNoFile) {
    // Neither creating the writer nor finish() may create files when there was no message.
    SetWriter writer(rebuild_set(), lock_);
    EXPECT_EQ(writer.finish(), kOk);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              1);  // the lock file
}

TEST_F(SetWriterTest, RefusesWhatTheAppendRefuses) {
    int64_t position = 0;
    {
        SetWriter writer(rebuild_set(), lock_);
        // 254 text blocks and the header make 255, the most BLOCKS can hold; one byte more would
        // need a 256th. The refusal leaves the writer usable, as the next append shows.
        EXPECT_EQ(writer.append(posted("BOB", "A.ZIP"), std::string(254 * 128 + 1, 'x'), position),
                  kTooLong);
        EXPECT_EQ(writer.append(posted("BOB", "A.ZIP"), std::string(254 * 128, 'x'), position),
                  kOk);
    }
    platform::FileLock shared;
    lock_.release();
    ASSERT_EQ(lock_base(shared, platform::FileLock::Mode::kShared), kOk);
    // A shared lock is not enough to write. The set has names of its own, so a file found under
    // them could come only from this writer.
    SetWriter unlocked(FileSet{"A.DAT", "A.NDX", "A.CNT"}, shared);
    EXPECT_EQ(unlocked.append(posted("BOB", "A.ZIP"), "", position), ENOLCK);
    EXPECT_FALSE(exists("A.DAT"));
}

TEST_F(SetWriterTest, StopsAtTheLimitsOfTheBase) {
    struct Case {
        const char* limit;
        std::string text;
        int fitting;  // messages that fit
    };
    // Empty texts reach the number limit long before the size limit: message 32767 stands at 129 +
    // 32766 x 128 = 4,194,177. With full texts, k = 515 would start at 16,809,729, past
    // 16,777,216.
    const Case cases[] = {
        {"message number 32767", "", kNumberLimit},
        // 255 blocks each: headers at 129 + k x 32640 stay below 16 MiB up to k = 514.
        {"header at 16 MiB", std::string(254 * 128, 't'), 515},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        // Each case has to start with an empty set, or the files of the case before would shift
        // its positions. Removing a file that is not there is no error.
        std::filesystem::remove("TEMP.DAT");
        std::filesystem::remove("TEMP.NDX");
        SetWriter writer(rebuild_set(), lock_);
        int64_t position = 0;
        for (int i = 0; i < c.fitting; ++i) {
            ASSERT_EQ(writer.append(posted("BOB", "A.ZIP"), c.text, position), kOk) << i;
        }
        EXPECT_LT(position, kPositionLimit);
        EXPECT_EQ(writer.append(posted("BOB", "A.ZIP"), c.text, position), kBaseFull);
        // The refused message must not be counted.
        EXPECT_EQ(writer.messages(), c.fitting);
    }
}

}  // namespace
}  // namespace parcelon::msgbase::testing
