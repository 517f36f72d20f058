#include <gtest/gtest.h>

#include <charconv>
#include <set>
#include <string>
#include <vector>

#include "base_dir.h"
#include "msgbase/msgbase.h"
#include "platform/crash_points.h"
#include "platform/files/files.h"

namespace parcelon::msgbase::testing {
namespace {

using parcelon::testing::kMostChangePoints;
using parcelon::testing::survives_until;

struct Stored {
    std::string header;  // the 128 bytes
    std::string text;
};

// Every message the readers find, checked for being whole: each header inside the file with
// its text, and no bytes in the data file after the last message.
std::vector<Stored> whole_base() {
    std::vector<Stored> found;
    std::vector<int64_t> positions;
    EXPECT_EQ(READINDEX("MESSAGES.NDX", positions), kOk);
    platform::BinaryFile data;
    EXPECT_EQ(data.open_read("MESSAGES.DAT"), 0);
    int64_t end = kFirstMessage;
    for (const int64_t position : positions) {
        MSGHEADER header;
        Stored message;
        EXPECT_EQ(READHEADER(data, position, header), kOk) << "entry at " << position;
        EXPECT_EQ(READTEXT(data, position, header, message.text), kOk);
        data.read_at(position, kHeaderSize, message.header);
        end = position + static_cast<int64_t>(kHeaderSize + message.text.size());
        found.push_back(message);
    }
    EXPECT_EQ(data.size(), end - 1) << "bytes after the last message";
    return found;
}

int number_of(const Stored& message) {
    int number = 0;
    std::from_chars(message.header.data(), message.header.data() + 7, number);
    return number;
}

// What the next run of the door does first.
void next_start() {
    platform::FileLock lock;
    ASSERT_EQ(lock_base(lock, platform::FileLock::Mode::kExclusive), kOk);
    Recovery recovery;
    ASSERT_EQ(recover_base(recovery), kOk);
}

using AppendCrashTest = BaseDir;

// Wherever a posting is killed, the next run finds the base as it was or with the new message
// whole, and the posting after that gets a number no message has. So also after a power cut
// there: the disk may then have lost what the posting did not flush (its counter, and its index
// entry once an earlier entry is on the disk), though it kept the data.
TEST_F(AppendCrashTest, KilledAppendLeavesTheOldBaseOrTheNewOne) {
    const std::string text = std::string(150, 'n') + "\xE3";
    for (const bool power_cut : {false, true}) {
        SCOPED_TRACE(power_cut ? "power cut" : "killed");
        bool got_through = false;
        int killed = 0;
        for (int point = 1; !got_through && point < kMostChangePoints; ++point) {
            SCOPED_TRACE("killed before change " + std::to_string(point));
            for (const char* name : {"MESSAGES.DAT", "MESSAGES.NDX", "MESSAGES.CNT"}) {
                platform::remove_file(name);
            }
            for (int i = 0; i < 3; ++i) {
                append(posted("BOB SMITH", "OLD" + std::to_string(i) + ".ZIP"), "old\xE3");
            }
            const std::vector<Stored> before = whole_base();
            const std::string counter = read_file("MESSAGES.CNT");
            const std::string index = read_file("MESSAGES.NDX");

            got_through = survives_until(point, [&] {
                int64_t position = 0;
                APPENDMSG(live_set(), posted("CAROL KING", "NEW.ZIP"), text, position);
            });
            killed += got_through ? 0 : 1;
            if (power_cut) {
                write_file("MESSAGES.CNT", counter);
                write_file("MESSAGES.NDX", index);
            }
            next_start();

            const std::vector<Stored> after = whole_base();
            ASSERT_TRUE(after.size() == 3 || after.size() == 4) << after.size();
            for (size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(after[i].header, before[i].header);
                EXPECT_EQ(after[i].text, before[i].text);
            }
            if (after.size() == 4) {
                EXPECT_EQ(number_of(after[3]), 4);
                EXPECT_EQ(after[3].header.substr(95, 12), "NEW.ZIP     ");
                EXPECT_EQ(after[3].text.substr(0, text.size()), text);
            }
            if (got_through) {
                EXPECT_EQ(after.size(), 4u);
            }

            append(posted("DAVE BROWN", "NEXT.ZIP"), "");
            const std::vector<Stored> last = whole_base();
            std::set<int> numbers;
            for (const Stored& message : last) {
                numbers.insert(number_of(message));
            }
            EXPECT_EQ(numbers.size(), last.size()) << "a number was given out twice";
            EXPECT_EQ(*numbers.rbegin(), number_of(last.back()));
        }
        EXPECT_TRUE(got_through);
        EXPECT_GT(killed, 5);
    }
}

}  // namespace
}  // namespace parcelon::msgbase::testing
