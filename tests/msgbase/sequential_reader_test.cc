#include "msgbase/sequential_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base_dir.h"
#include "msgbase/large_base.h"
#include "msgbase/msgbase.h"
#include "platform/files/files.h"

namespace parcelon::msgbase::testing {
namespace {

// A base several blocks long, with a message whose text runs past the end of the data and
// one whose BLOCKS is no number.
class SequentialReaderTest : public BaseDir {
  protected:
    void SetUp() override {
        BaseDir::SetUp();
        parcelon::testing::LargeBase{3000, parcelon::testing::DiskNames::kNone, ""}.write(".");
        std::string dat = read_file("MESSAGES.DAT");
        dat.replace(129 - 1 + 1000 * 256 + 119, 3, "x  ");
        dat.replace(129 - 1 + 2999 * 256 + 119, 3, "9  ");
        write_file("MESSAGES.DAT", dat);
        ASSERT_EQ(READINDEX("MESSAGES.NDX", positions_), kOk);
        ASSERT_EQ(data_.open_read("MESSAGES.DAT"), 0);
    }
    std::vector<int64_t> positions_;
    platform::BinaryFile data_;
};

// In index order, out of it, and at positions no index entry of a whole base would hold, the
// reader answers as a read of each record does.
TEST_F(SequentialReaderTest, AnswersAsAReadOfEachRecord) {
    std::vector<int64_t> positions = positions_;
    for (size_t i = 0; i < 40; ++i) {
        positions.push_back(positions_[(i * 977) % positions_.size()]);
    }
    int64_t length = 0;
    ASSERT_EQ(data_.size(length), 0);
    for (int64_t odd : {int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{200}, length - 127,
                        length - 126, length, length + 1}) {
        positions.push_back(odd);
    }
    SequentialReader reader(data_);
    for (int64_t position : positions) {
        SCOPED_TRACE(position);
        MSGHEADER expected, got;
        const int header_result = READHEADER(data_, position, expected);
        ASSERT_EQ(reader.header(position, got), header_result);
        if (header_result != kOk) {
            continue;
        }
        ASSERT_EQ(got.pack(), expected.pack());
        std::string expected_text, got_text;
        const int text_result = READTEXT(data_, position, expected, expected_text);
        ASSERT_EQ(reader.text(position, got, got_text), text_result);
        ASSERT_EQ(got_text, expected_text);
        std::string_view bytes;
        ASSERT_EQ(reader.header_bytes(position, bytes), kOk);
        EXPECT_EQ(MSGHEADER::stored_field(bytes, &MSGHEADER::TONAME), expected.TONAME);
        EXPECT_EQ(MSGHEADER::stored_field(bytes, &MSGHEADER::FILENAME), expected.FILENAME);
    }
}

TEST_F(SequentialReaderTest, AfterForgettingItReadsTheFileAsItIsNow) {
    SequentialReader reader(data_);
    MSGHEADER header;
    ASSERT_EQ(reader.header(positions_[2], header), kOk);
    ASSERT_EQ(header.STATUS, "*");
    platform::BinaryFile writer;
    ASSERT_EQ(writer.open("MESSAGES.DAT", false), 0);
    header.STATUS = "-";
    ASSERT_EQ(writer.write_at(positions_[2], header.pack()), 0);
    reader.forget();
    ASSERT_EQ(reader.header(positions_[2], header), kOk);
    EXPECT_EQ(header.STATUS, "-");
}

}  // namespace
}  // namespace parcelon::msgbase::testing
