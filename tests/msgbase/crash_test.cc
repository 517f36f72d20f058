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
using parcelon::testing::PowerCut;
using parcelon::testing::survives_until;

struct Stored {
    int64_t position = 0;
    std::string header;  // the 128 bytes
    std::string text;    // empty for a message whose BLOCKS cannot be read
};

// Every message the readers find, each header inside the file; `end` receives the byte after
// the last message.
std::vector<Stored> indexed_messages(int64_t& end) {
    std::vector<Stored> found;
    std::vector<int64_t> positions;
    EXPECT_EQ(READINDEX("MESSAGES.NDX", positions), kOk);
    platform::BinaryFile data;
    EXPECT_EQ(data.open_read("MESSAGES.DAT"), 0);
    end = kFirstMessage;
    for (const int64_t position : positions) {
        MSGHEADER header;
        Stored message{position, "", ""};
        EXPECT_EQ(READHEADER(data, position, header), kOk) << "entry at " << position;
        READTEXT(data, position, header, message.text);
        data.read_at(position, kHeaderSize, message.header);
        end = position + static_cast<int64_t>(kHeaderSize + message.text.size());
        found.push_back(message);
    }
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

// The last of three messages with its BLOCKS field overwritten: mending cannot tell where that
// message ends, so it walks no further.
void damage_last_blocks(const char* blocks) {
    std::vector<int64_t> positions;
    ASSERT_EQ(READINDEX("MESSAGES.NDX", positions), kOk);
    platform::BinaryFile data;
    ASSERT_EQ(data.open("MESSAGES.DAT", false), 0);
    ASSERT_EQ(data.write_at(positions.back() + 119, blocks), 0);
}

struct BaseCase {
    const char* what;
    const char* damaged_blocks;  // nullptr: the base is sound
};

using AppendCrashTest = BaseDir;

// Wherever a posting is killed, the next run finds the base as it was or with the new message
// whole, and the posting after that gets a number no message has; a posting that got through
// is found. So also after a power cut there, the disk having kept the data and only what was
// flushed of the counter and the index: a posting flushes its index entry unless mending
// would put it back, and behind a damaged last message mending puts nothing back.
TEST_F(AppendCrashTest, KilledAppendLeavesTheOldBaseOrTheNewOne) {
    const std::string text = std::string(150, 'n') + "\xE3";
    const BaseCase bases[] = {
        {"a sound base", nullptr},
        {"the last message's BLOCKS not a number", "?? "},
        {"the last message's BLOCKS 0", "0  "},
    };
    for (const BaseCase& base : bases) {
        for (const bool power_cut : {false, true}) {
            SCOPED_TRACE(std::string(base.what) + (power_cut ? ", power cut" : ", killed"));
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
                if (base.damaged_blocks != nullptr) {
                    damage_last_blocks(base.damaged_blocks);
                }
                int64_t end = 0;
                const std::vector<Stored> before = indexed_messages(end);
                const PowerCut cut({"MESSAGES.CNT", "MESSAGES.NDX"});

                got_through = survives_until(point, [&] {
                    cut.arm();
                    int64_t position = 0;
                    APPENDMSG(live_set(), posted("CAROL KING", "NEW.ZIP"), text, position);
                });
                killed += got_through ? 0 : 1;
                if (power_cut) {
                    cut.happen();
                }
                next_start();

                const std::vector<Stored> after = indexed_messages(end);
                ASSERT_TRUE(after.size() == 3 || after.size() == 4) << after.size();
                for (size_t i = 0; i < 3; ++i) {
                    EXPECT_EQ(after[i].position, before[i].position);
                    EXPECT_EQ(after[i].header, before[i].header);
                    EXPECT_EQ(after[i].text, before[i].text);
                }
                if (after.size() == 4) {
                    EXPECT_EQ(number_of(after[3]), 4);
                    EXPECT_EQ(after[3].header.substr(95, 12), "NEW.ZIP     ");
                    EXPECT_EQ(after[3].text.substr(0, text.size()), text);
                }
                if (got_through) {
                    EXPECT_EQ(after.size(), 4u) << "a posting that got through is lost";
                }
                // Behind a sound last message mending cuts what a killed posting left.
                if (base.damaged_blocks == nullptr || after.size() == 4) {
                    EXPECT_EQ(read_file("MESSAGES.DAT").size(), end - 1)
                        << "bytes after the last message";
                }

                append(posted("DAVE BROWN", "NEXT.ZIP"), "");
                const std::vector<Stored> last = indexed_messages(end);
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
}

}  // namespace
}  // namespace parcelon::msgbase::testing
