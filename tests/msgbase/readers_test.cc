#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "base_dir.h"
#include "msgbase/msgbase.h"
#include "platform/files/files.h"

namespace parcelon::msgbase::testing {
namespace {

// Values are padded with blanks to their field's width, and the widths 7, 8, 5, 25, 25, 25, 12,
// 12, 3, 1 and 5 add up to 128.
TEST(HeaderRecordTest, FieldsLieAtTheirOffsets) {
    MSGHEADER header;
    header.MSGNUM = "12";
    header.MSGDATE = "03-14-24";
    header.MSGTIME = "09:26";
    header.TONAME = "BOB";
    header.FROMNAME = "ADA";
    header.SUBJECT = "Hi";
    header.FILENAME = "A.ZIP";
    header.KILLDATE = "04-11-2024";
    header.BLOCKS = "10";
    header.STATUS = "*";
    header.ENDMARK = "Pass.";
    const std::string bytes = header.pack();
    ASSERT_EQ(bytes.size(), 128u);
    EXPECT_EQ(bytes, std::string("12     03-14-2409:26BOB                      ADA") +
                         "                      Hi                       A.ZIP       " +
                         "04-11-2024  10 *Pass.");

    // unpack() keeps the padding, so a comparison with a field has to include the blanks; in
    // return pack() gives back the same bytes.
    const MSGHEADER back = MSGHEADER::unpack(bytes);
    EXPECT_EQ(back.MSGNUM, "12     ");
    EXPECT_EQ(back.TONAME, "BOB" + std::string(22, ' '));
    EXPECT_EQ(back.KILLDATE, "04-11-2024  ");
    EXPECT_EQ(back.BLOCKS, "10 ");
    EXPECT_EQ(back.STATUS, "*");
    EXPECT_EQ(back.pack(), bytes);
}

TEST(HeaderRecordTest, ShortRecordReadsAsBlankPadded) {
    // These 15 bytes fill just the number and the date; the fields after them come out blank at
    // full width.
    const MSGHEADER header = MSGHEADER::unpack("7      03-14-24");
    EXPECT_EQ(header.MSGNUM, "7      ");
    EXPECT_EQ(header.MSGDATE, "03-14-24");
    EXPECT_EQ(header.MSGTIME, "     ");
    EXPECT_EQ(header.ENDMARK, "     ");
}

// System errno values and the message base's own codes go through the same int, so
// describe_error() has to tell them apart.
TEST(DescribeErrorTest, GivesOneLineForEveryKindOfFailure) {
    EXPECT_EQ(describe_error(ENOSPC), "Message base error: No space left on device.");
    EXPECT_EQ(describe_error(kDamaged), "Message base error: A message is damaged.");
    EXPECT_EQ(describe_error(kBaseFull), "Message base error: The message base is full.");
    EXPECT_EQ(describe_error(kTooLong), "Message base error: The message is too long.");
}

// The count includes the header block, so 1 means a message without text. Reading stops at the
// first character that does not fit, which makes "2.5" a 2, and -1 stands for every unusable
// value.
TEST(BlocksTest, OnlyOneToTwoHundredFiftyFiveIsUsable) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"1  ", 1},  {"10 ", 10}, {"255", 255}, {" 2 ", 2},  {"2.5", 2}, {"0  ", -1},
        {"256", -1}, {"-1 ", -1}, {"abc", -1},  {"   ", -1}, {"", -1},
    };
    for (const auto& [text, blocks] : cases) {
        MSGHEADER header;
        header.BLOCKS = text;
        EXPECT_EQ(blocks_of(header), blocks) << '"' << text << '"';
    }
}

// The file comes to 512 bytes: the head, two blocks for the first message and one for the second,
// whose empty text takes no block.
class ReadersTest : public BaseDir {
  protected:
    void SetUp() override {
        BaseDir::SetUp();
        append(posted("BOB SMITH", "A.ZIP"), "first\xE3");
        append(posted("ANN", "B.ZIP"), "");
        ASSERT_EQ(data_.open("MESSAGES.DAT", false), 0);
    }
    platform::BinaryFile data_;
};

TEST_F(ReadersTest, ReadsBackWhatWasAppended) {
    MSGHEADER header;
    ASSERT_EQ(READHEADER(data_, 129, header), kOk);
    EXPECT_EQ(header.TONAME, "BOB SMITH" + std::string(16, ' '));
    EXPECT_EQ(header.BLOCKS, "2  ");
    std::string text;
    ASSERT_EQ(READTEXT(data_, 129, header, text), kOk);
    // Text comes back in whole blocks: 6 bytes and 122 blanks make 128.
    EXPECT_EQ(text, "first\xE3" + std::string(122, ' '));

    ASSERT_EQ(READHEADER(data_, 385, header), kOk);
    EXPECT_EQ(header.MSGNUM, "2      ");
    // A message without text must clear the caller's string, or the text of the message read
    // before would seem to belong to it.
    text = "stale";
    ASSERT_EQ(READTEXT(data_, 385, header, text), kOk);
    EXPECT_EQ(text, "");
}

TEST_F(ReadersTest, HeaderOutsideTheFileIsDamaged) {
    MSGHEADER header;
    header.TONAME = "UNCHANGED";
    // A header at 386 would need byte 513 of a 512-byte file, so 385 is the last position that
    // works. The failed reads must leave the caller's header alone.
    for (int64_t position :
         {int64_t{-1}, int64_t{0}, int64_t{386}, int64_t{512}, int64_t{513}, int64_t{1} << 40}) {
        EXPECT_EQ(READHEADER(data_, position, header), kDamaged) << position;
    }
    EXPECT_EQ(header.TONAME, "UNCHANGED");
    // The last whole 128 bytes of the file still read.
    EXPECT_EQ(READHEADER(data_, 385, header), kOk);
}

TEST_F(ReadersTest, TextWithUnusableBlocksIsDamaged) {
    MSGHEADER header;
    ASSERT_EQ(READHEADER(data_, 129, header), kOk);
    // The file is 512 bytes: from 129 a message may take at most 3 blocks.
    for (const std::string blocks : {"0  ", "x  ", "256", "4  ", "255"}) {
        header.BLOCKS = blocks;
        std::string text = "stale";
        EXPECT_EQ(READTEXT(data_, 129, header, text), kDamaged) << blocks;
        EXPECT_EQ(text, "");
    }
    // Three blocks reach exactly to the end of the file, so the read succeeds although its second
    // text block is really the header of the next message. Only the end of the file limits the
    // count, not where the next message starts.
    header.BLOCKS = "3  ";
    std::string text;
    EXPECT_EQ(READTEXT(data_, 129, header, text), kOk);
    EXPECT_EQ(text.size(), 256u);
}

TEST_F(ReadersTest, HeaderIsRewrittenInPlaceOnly) {
    const std::string before = read_file("MESSAGES.DAT");
    MSGHEADER header;
    ASSERT_EQ(READHEADER(data_, 129, header), kOk);
    header.STATUS = "-";
    ASSERT_EQ(WRITEHEADER(data_, 129, header), kOk);
    std::string expected = before;
    // Position 129 is offset 128, and STATUS lies 122 bytes into the record.
    expected[128 + 122] = '-';
    EXPECT_EQ(read_file("MESSAGES.DAT"), expected);

    EXPECT_EQ(WRITEHEADER(data_, 386, header), kDamaged);
    EXPECT_EQ(WRITEHEADER(data_, 0, header), kDamaged);
    EXPECT_EQ(read_file("MESSAGES.DAT"), expected);
}

// A scan that opened the data file before a purge rebuilt the base must not write a status
// into the old file (the answer would be lost) nor at its old position in the new one (where
// another message may stand now).
TEST_F(ReadersTest, HeaderOfABaseRebuiltMeanwhileIsNotWritten) {
    MSGHEADER header;
    ASSERT_EQ(READHEADER(data_, 129, header), kOk);
    header.STATUS = "-";
    // The new file holds the very same bytes, so comparing contents could not reveal the exchange;
    // it has to be noticed by which file the name now stands for.
    const std::string rebuilt = read_file("MESSAGES.DAT");
    write_file("TEMP.DAT", rebuilt);
    ASSERT_EQ(std::rename("TEMP.DAT", "MESSAGES.DAT"), 0);
    EXPECT_EQ(WRITEHEADER(data_, 129, header), kReplaced);
    EXPECT_EQ(read_file("MESSAGES.DAT"), rebuilt);

    // With no file under the name the answer is the same, and the write must not create one.
    ASSERT_EQ(std::remove("MESSAGES.DAT"), 0);
    EXPECT_EQ(WRITEHEADER(data_, 129, header), kReplaced);
    EXPECT_FALSE(exists("MESSAGES.DAT"));
    EXPECT_EQ(describe_error(kReplaced),
              "Message base error: The base was rebuilt meanwhile; look again.");
}

}  // namespace
}  // namespace parcelon::msgbase::testing
