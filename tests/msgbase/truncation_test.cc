#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base_dir.h"
#include "msgbase/msgbase.h"
#include "msgbase/sequential_reader.h"
#include "platform/files/files.h"

namespace parcelon::msgbase::testing {
namespace {

struct Message {
    std::string header;
    std::string text;
    bool operator==(const Message&) const = default;
};

// A record at a time, or through the block reader of the scan and the purge.
enum class Reads { kEach, kInBlocks };

// What a scan gets from the base: every message that reads back whole. Damaged ones are
// counted, not returned.
std::vector<Message> read_base(int& damaged, Reads reads = Reads::kEach) {
    damaged = 0;
    std::vector<Message> messages;
    std::vector<int64_t> positions;
    EXPECT_EQ(READINDEX("MESSAGES.NDX", positions), kOk);
    platform::BinaryFile data;
    EXPECT_EQ(data.open("MESSAGES.DAT", false), 0);
    SequentialReader blocks(data);
    for (int64_t position : positions) {
        MSGHEADER header;
        std::string text;
        const bool each = reads == Reads::kEach;
        int result = each ? READHEADER(data, position, header) : blocks.header(position, header);
        if (result == kOk) {
            // The text is read only after a good header, which both text readers take as input.
            // Damage in either part counts the message once.
            result =
                each ? READTEXT(data, position, header, text) : blocks.text(position, header, text);
        }
        if (result == kDamaged) {
            ++damaged;
            continue;
        }
        EXPECT_EQ(result, kOk);
        messages.push_back({header.pack(), text});
    }
    return messages;
}

class TruncationTest : public BaseDir {
  protected:
    void SetUp() override {
        BaseDir::SetUp();
        append(posted("BOB", "A.ZIP"), "one line\xE3");
        append(posted("ANN", "B.ZIP"), "");
        append(posted("BOB", "C.ZIP"), std::string(130, 'z') + "\xE3");
        int damaged = 0;
        originals_ = read_base(damaged);
        // A fatal failure here keeps the test body from running, so the tests can rely on three
        // whole messages.
        ASSERT_EQ(originals_.size(), 3u);
        ASSERT_EQ(damaged, 0);
        dat_ = read_file("MESSAGES.DAT");
        ndx_ = read_file("MESSAGES.NDX");
    }
    std::vector<Message> originals_;
    std::string dat_;
    std::string ndx_;
};

TEST_F(TruncationTest, CutDataFileLosesOnlyTheMessagesItCuts) {
    const std::vector<size_t> ends = {128 + 256, 128 + 256 + 128, dat_.size()};
    for (Reads reads : {Reads::kEach, Reads::kInBlocks}) {
        for (size_t length = 0; length <= dat_.size(); ++length) {
            write_file("MESSAGES.DAT", dat_.substr(0, length));
            int damaged = 0;
            const std::vector<Message> messages = read_base(damaged, reads);
            size_t whole = 0;
            // Counts the messages that end within the cut: at length 511 only the first (384)
            // fits, so two must count as damaged; at 512 the second fits too.
            while (whole < ends.size() && ends[whole] <= length) {
                ++whole;
            }
            ASSERT_EQ(messages,
                      std::vector<Message>(originals_.begin(), originals_.begin() + whole))
                << "data file cut to " << length;
            ASSERT_EQ(damaged, 3 - static_cast<int>(whole)) << "data file cut to " << length;
        }
    }
}

TEST_F(TruncationTest, CutIndexShowsOnlyItsWholeEntries) {
    for (size_t length = 0; length <= ndx_.size(); ++length) {
        write_file("MESSAGES.NDX", ndx_.substr(0, length));
        int damaged = 0;
        const std::vector<Message> messages = read_base(damaged);
        // An index entry takes 5 bytes and a partial one is dropped: a cut to 14 bytes leaves two
        // messages. The data file is whole, so nothing is damaged.
        ASSERT_EQ(messages,
                  std::vector<Message>(originals_.begin(), originals_.begin() + length / 5))
            << "index cut to " << length;
        ASSERT_EQ(damaged, 0) << "index cut to " << length;
    }
}

}  // namespace
}  // namespace parcelon::msgbase::testing
