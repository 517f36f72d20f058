#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base_dir.h"
#include "msgbase/msgbase.h"
#include "platform/files/files.h"

namespace parcelon::msgbase::testing {
namespace {

// A base of two messages (the second two blocks long) and what a crash in the middle of a
// third append can leave after it.
class MendTailTest : public BaseDir {
  protected:
    void SetUp() override {
        BaseDir::SetUp();
        append(posted("BOB SMITH", "A.ZIP"), "one\xE3");
        second_ = append(posted("BOB SMITH", "B.ZIP"), std::string(100, 'b') + "\xE3");
        base_dat_ = read_file("MESSAGES.DAT");
        base_ndx_ = read_file("MESSAGES.NDX");
    }
    // A third message's bytes as the append writes them at the end of the data.
    std::string third(const std::string& number = "3      ") const {
        MSGHEADER header = posted("CAROL KING", "C.ZIP");
        header.MSGNUM = number;
        header.BLOCKS = "2  ";
        return header.pack() + "three\xE3" + std::string(122, ' ');
    }
    std::vector<int64_t> index() const {
        std::vector<int64_t> positions;
        EXPECT_EQ(READINDEX("MESSAGES.NDX", positions), kOk);
        return positions;
    }
    int64_t second_ = 0;
    std::string base_dat_, base_ndx_;
};

TEST_F(MendTailTest, WholeMessageThatTheIndexMissesIsRestored) {
    write_file("MESSAGES.DAT", base_dat_ + third());
    Mended mended;
    ASSERT_EQ(mend_tail(live_set(), mended), kOk);
    EXPECT_EQ(mended.restored, 1);
    EXPECT_EQ(mended.cut, 0);
    const int64_t end = static_cast<int64_t>(base_dat_.size()) + 1;
    EXPECT_EQ(index(), (std::vector<int64_t>{129, second_, end}));
    EXPECT_EQ(read_file("MESSAGES.DAT"), base_dat_ + third());
}

// A posting's index entry is not flushed once an earlier one is on the disk: after a power cut
// the disk may hold the whole messages of several postings with only the first entry. Mending
// gives every posting back its entry, in order, and the next posting comes after them.
TEST_F(MendTailTest, PostingsWhoseEntriesTheDiskLostAreAllPutBack) {
    const std::string first_entry = base_ndx_.substr(0, kEntrySize);
    const std::vector<int64_t> before = index();
    std::vector<int64_t> full = before;
    for (const char* file : {"C.ZIP", "D.ZIP", "E.ZIP"}) {
        full.push_back(append(posted("CAROL KING", file), std::string(200, 'c') + "\xE3"));
    }
    const std::string dat = read_file("MESSAGES.DAT");
    write_file("MESSAGES.NDX", first_entry);
    Mended mended;
    ASSERT_EQ(mend_tail(live_set(), mended), kOk);
    EXPECT_EQ(mended.restored, 4);
    EXPECT_EQ(mended.cut + mended.dropped, 0);
    EXPECT_EQ(index(), full);
    EXPECT_EQ(read_file("MESSAGES.DAT"), dat);

    write_file("MESSAGES.NDX", first_entry);
    const int64_t next = append(posted("CAROL KING", "F.ZIP"), "six\xE3");
    EXPECT_EQ(next, static_cast<int64_t>(dat.size()) + 1);
    full.push_back(next);
    EXPECT_EQ(index(), full);
    MSGHEADER header;
    platform::BinaryFile data;
    ASSERT_EQ(data.open_read("MESSAGES.DAT"), 0);
    ASSERT_EQ(READHEADER(data, next, header), kOk);
    EXPECT_EQ(header.MSGNUM, "6      ");
    EXPECT_EQ(before.size(), 2u);
}

TEST_F(MendTailTest, TornRecordsAtTheEndAreCutBack) {
    struct Case {
        const char* what;
        std::string dat_tail, ndx_tail;
        int64_t cut;
    };
    const std::string whole = third();
    const Case cases[] = {
        {"half a header", whole.substr(0, 60), "", 60},
        {"header without its text", whole.substr(0, 128), "", 128},
        {"header not ended by Pass.", whole.substr(0, 123) + "xxxxx" + whole.substr(128), "", 256},
        {"header without a number", std::string(7, ' ') + whole.substr(7), "", 256},
        {"torn index entry", "", std::string("\x00\x80", 2), 2},
        {"both", whole.substr(0, 200), std::string("\x01", 1), 201},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("MESSAGES.DAT", base_dat_ + c.dat_tail);
        write_file("MESSAGES.NDX", base_ndx_ + c.ndx_tail);
        Mended mended;
        ASSERT_EQ(mend_tail(live_set(), mended), kOk);
        EXPECT_EQ(mended.restored, 0);
        EXPECT_EQ(mended.cut, c.cut);
        EXPECT_EQ(read_file("MESSAGES.DAT"), base_dat_);
        EXPECT_EQ(read_file("MESSAGES.NDX"), base_ndx_);
    }
}

// The disk kept the index entry but not all of the message (a power cut before the data
// reached it): the entry goes, and the next message is not written under it.
TEST_F(MendTailTest, EntryWhoseMessageRunsPastTheEndIsDropped) {
    const int64_t end = static_cast<int64_t>(base_dat_.size()) + 1;
    write_file("MESSAGES.DAT", base_dat_ + third().substr(0, 140));
    write_file("MESSAGES.NDX", base_ndx_ + NDXENTRY(end));
    Mended mended;
    ASSERT_EQ(mend_tail(live_set(), mended), kOk);
    EXPECT_EQ(mended.dropped, 1);
    EXPECT_EQ(read_file("MESSAGES.NDX"), base_ndx_);
    EXPECT_EQ(read_file("MESSAGES.DAT"), base_dat_);
    EXPECT_EQ(append(posted("CAROL KING", "C.ZIP"), ""), end);
}

// Where the end of the base cannot be known, nothing is touched: the readers pass over such
// data, and the purge treats a base without entries as empty.
TEST_F(MendTailTest, DataIsLeftAloneWhenTheEndOfTheBaseIsUnknown) {
    struct Case {
        const char* what;
        std::string ndx;
        std::string damage;  // BLOCKS of the second message
    };
    const Case cases[] = {
        {"empty index", "", "2  "},
        {"last message's BLOCKS not a number", base_ndx_, "x  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dat = base_dat_ + third();
        dat.replace(second_ - 1 + 119, 3, c.damage);
        write_file("MESSAGES.DAT", dat);
        write_file("MESSAGES.NDX", c.ndx);
        Mended mended;
        ASSERT_EQ(mend_tail(live_set(), mended), kOk);
        EXPECT_EQ(mended.restored + mended.cut + mended.dropped, 0);
        EXPECT_EQ(read_file("MESSAGES.DAT"), dat);
        EXPECT_EQ(read_file("MESSAGES.NDX"), c.ndx);
    }
}

// An index without its data file is the purge's "no message database" case, not a torn end.
TEST_F(MendTailTest, IndexWithoutDataIsLeftAsItIs) {
    std::filesystem::remove("MESSAGES.DAT");
    Mended mended;
    ASSERT_EQ(mend_tail(live_set(), mended), kOk);
    EXPECT_EQ(mended.restored + mended.cut + mended.dropped, 0);
    EXPECT_EQ(read_file("MESSAGES.NDX"), base_ndx_);
    EXPECT_FALSE(exists("MESSAGES.DAT"));
}

TEST_F(MendTailTest, NextAppendMendsFirstAndTakesTheNextNumber) {
    // Killed after the counter and the data of message 3 were written, before its index entry.
    write_file("MESSAGES.DAT", base_dat_ + third() + third("4      ").substr(0, 50));
    write_file("MESSAGES.CNT", "3      ");
    const int64_t position = append(posted("DAVE BROWN", "D.ZIP"), "");
    EXPECT_EQ(position, static_cast<int64_t>(base_dat_.size() + third().size()) + 1);
    EXPECT_EQ(index().size(), 4u);
    EXPECT_EQ(read_file("MESSAGES.CNT"), "4      ");
    EXPECT_EQ(read_file("MESSAGES.DAT").substr(position - 1, 7), "4      ");
}

}  // namespace
}  // namespace parcelon::msgbase::testing

namespace parcelon::msgbase::testing {
namespace {

// A posting does not wait for its counter to reach the disk: after a power cut the counter may
// be behind (or, new, empty) while the message is on the disk. Mending puts it to the number of
// the last message the index names, restored ones included; a counter ahead only skipped
// numbers, and one a posting refuses (negative, or longer than a counter), or a last message
// without a number, are left.
TEST_F(MendTailTest, CounterBehindTheLastMessageIsPutRight) {
    struct Case {
        const char* what;
        const char* counter;  // nullptr: no counter file
        bool third_on_disk;   // a third posting's message is whole after the indexed two
        bool second_unnumbered;
        const char* after;  // nullptr: still no counter file
        bool mended;
    };
    const Case cases[] = {
        {"one behind", "1      ", false, false, "2      ", true},
        {"empty: its first number never reached the disk", "", false, false, "2      ", true},
        {"behind a message whose entry was lost too", "2      ", true, false, "3      ", true},
        {"ahead: numbers were skipped", "5      ", false, false, "5      ", false},
        {"as it should be", "2      ", false, false, "2      ", false},
        {"holding no number, which a posting reads as 0", "abc    ", false, false, "2      ", true},
        {"negative, which a posting refuses", "-3     ", false, false, "-3     ", false},
        {"last message without a number", "1      ", false, true, "1      ", false},
        {"no counter file", nullptr, false, false, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dat = base_dat_ + (c.third_on_disk ? third() : "");
        if (c.second_unnumbered) {
            dat.replace(static_cast<size_t>(second_ - 1), 7, "B2     ");
        }
        write_file("MESSAGES.DAT", dat);
        write_file("MESSAGES.NDX", base_ndx_);
        std::filesystem::remove("MESSAGES.CNT");
        if (c.counter != nullptr) {
            write_file("MESSAGES.CNT", c.counter);
        }
        Mended mended;
        ASSERT_EQ(mend_tail(live_set(), mended), kOk);
        EXPECT_EQ(mended.counter, c.mended);
        EXPECT_EQ(mended.restored, c.third_on_disk ? 1 : 0);
        EXPECT_EQ(exists("MESSAGES.CNT"), c.after != nullptr);
        if (c.after != nullptr) {
            EXPECT_EQ(read_file("MESSAGES.CNT"), c.after);
        }
        EXPECT_EQ(read_file("MESSAGES.DAT"), dat);
        Mended again;
        ASSERT_EQ(mend_tail(live_set(), again), kOk);
        EXPECT_FALSE(again.counter);
    }
}

// The posting after such a power cut takes a number no message has.
TEST_F(MendTailTest, PostingAfterACounterWasSetBackTakesANewNumber) {
    write_file("MESSAGES.CNT", "1      ");
    const int64_t position = append(posted("DAVE BROWN", "D.ZIP"), "");
    platform::BinaryFile data;
    ASSERT_EQ(data.open_read("MESSAGES.DAT"), 0);
    MSGHEADER header;
    ASSERT_EQ(READHEADER(data, position, header), kOk);
    EXPECT_EQ(header.MSGNUM, "3      ");
    EXPECT_EQ(read_file("MESSAGES.CNT"), "3      ");
}

}  // namespace
}  // namespace parcelon::msgbase::testing
