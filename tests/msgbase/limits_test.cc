// Bases at and past the limits of the format: message numbers end at 32,767, and a header must
// start below byte 16,777,216, where the index's singles stop being exact. A base at a limit
// works and takes no more messages; a base past one was written by another program and is left
// exactly as it is by every writer, since mending it would cut bytes the rounded index misses.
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

class LimitsTest : public BaseDir {
  protected:
    struct Snapshot {
        std::string dat, ndx, cnt;
        bool operator==(const Snapshot&) const = default;
    };
    static Snapshot snapshot() {
        return {read_file("MESSAGES.DAT"), read_file("MESSAGES.NDX"), read_file("MESSAGES.CNT")};
    }
    // A base of one posted message and one more header of `blocks` blocks at `last`, with the
    // bytes in between left sparse, as a base that grew to there.
    static void base_ending_with(int64_t last, int blocks, const std::string& after = "") {
        append(posted("BOB SMITH", "A.ZIP"), "");
        MSGHEADER header = posted("BOB SMITH", "B.ZIP");
        header.MSGNUM = "2";
        header.BLOCKS = std::to_string(blocks);
        platform::BinaryFile data;
        ASSERT_EQ(data.open("MESSAGES.DAT", false), 0);
        const std::string text(static_cast<size_t>(blocks - 1) * kBlockSize, 't');
        ASSERT_EQ(data.write_at(last, header.pack() + text + after), 0);
        write_file("MESSAGES.NDX", NDXENTRY(kFirstMessage) + NDXENTRY(last));
        write_file("MESSAGES.CNT", "2      ");
    }
    // What every writer must do with a base past the limits: refuse, and change nothing.
    static void expect_left_alone() {
        const Snapshot before = snapshot();
        EXPECT_EQ(can_take_message(), kTooLarge);
        Recovery recovery;
        EXPECT_EQ(recover_base(recovery), kTooLarge);
        EXPECT_EQ(describe_recovery(recovery), "");
        int64_t position = -7;
        EXPECT_EQ(APPENDMSG(live_set(), posted("BOB SMITH", "C.ZIP"), "", position), kTooLarge);
        platform::BinaryFile data;
        ASSERT_EQ(data.open("MESSAGES.DAT", false), 0);
        MSGHEADER first;
        ASSERT_EQ(READHEADER(data, kFirstMessage, first), kOk);
        EXPECT_EQ(mark_live(data, kFirstMessage, first, "*"), kTooLarge);
        EXPECT_TRUE(snapshot() == before);
    }
};

TEST_F(LimitsTest, GeneratedBasePastSixteenMegabytesIsNeverChanged) {
    // 70,000 messages of two blocks: a data file of 17,920,128 bytes whose odd positions past
    // 16 MiB the index rounds to even ones.
    parcelon::testing::LargeBase base{70'000, parcelon::testing::DiskNames::kNone, ""};
    base.past_limits = true;
    base.write(".");
    expect_left_alone();
    EXPECT_EQ(describe_error(kTooLarge),
              "Message base error: MESSAGES.DAT reaches past 16 MiB (16,777,216 bytes), where "
              "its index cannot point exactly.");
}

TEST_F(LimitsTest, WhatNoAppendCanLeaveIsPastTheLimits) {
    struct Case {
        const char* what;
        int64_t last;
        int blocks;
        std::string after;
    };
    const Case cases[] = {
        // The last header a base can have, with 255 blocks, and one byte more after it.
        {"a byte after the longest last message", kPositionLimit - 1, 255, "x"},
        {"an indexed header at 16 MiB", kPositionLimit, 1, ""},
        // A whole message after the last indexed one, its header where no append puts one.
        {"an unindexed message at 16 MiB", kPositionLimit - 128, 1,
         []() {
             MSGHEADER header = posted("BOB SMITH", "C.ZIP");
             header.MSGNUM = "3";
             header.BLOCKS = "1";
             return header.pack();
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"MESSAGES.DAT", "MESSAGES.NDX", "MESSAGES.CNT"}) {
            platform::remove_file(name);
        }
        base_ending_with(c.last, c.blocks, c.after);
        expect_left_alone();
    }
}

TEST_F(LimitsTest, BaseAtALimitWorksAndTakesNoMoreMessages) {
    struct Case {
        const char* what;
        int64_t last;  // 0: the generated base alone
        int messages;
        int room;      // what can_take_message() and the append answer
    };
    const Case cases[] = {
        {"32,766 messages", 0, 32'766, kOk},
        {"32,767 messages", 0, 32'767, kBaseFull},
        // The next header would be at 16,777,216: a data file of 16,777,215 bytes.
        {"data just below 16 MiB", kPositionLimit - 128, 2, kBaseFull},
        {"a byte more room", kPositionLimit - 129, 2, kOk},
        // The longest message whose header still lies below 16 MiB, as earlier appends and
        // purges may have left it.
        {"255 blocks from the last byte below 16 MiB", kPositionLimit - 1, 2, kBaseFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"MESSAGES.DAT", "MESSAGES.NDX", "MESSAGES.CNT"}) {
            platform::remove_file(name);
        }
        if (c.last == 0) {
            parcelon::testing::LargeBase{c.messages, parcelon::testing::DiskNames::kNone, ""}.write(
                ".");
        } else {
            base_ending_with(c.last, c.last == kPositionLimit - 1 ? 255 : 1);
        }
        const Snapshot before = snapshot();
        Recovery recovery;
        EXPECT_EQ(recover_base(recovery), kOk);
        EXPECT_EQ(describe_recovery(recovery), "");
        EXPECT_TRUE(snapshot() == before);
        EXPECT_EQ(can_take_message(), c.room);
        int64_t position = 0;
        EXPECT_EQ(APPENDMSG(live_set(), posted("BOB SMITH", "C.ZIP"), "", position), c.room);
        if (c.room != kOk) {
            EXPECT_TRUE(snapshot() == before);
        }
        // Its messages can still be read and changed.
        platform::BinaryFile data;
        ASSERT_EQ(data.open("MESSAGES.DAT", false), 0);
        MSGHEADER first;
        ASSERT_EQ(READHEADER(data, kFirstMessage, first), kOk);
        EXPECT_EQ(mark_live(data, kFirstMessage, first, "*"), kOk);
    }
}

}  // namespace
}  // namespace parcelon::msgbase::testing
