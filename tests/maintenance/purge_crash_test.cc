#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "maintenance/purge.h"
#include "msgbase/msgbase.h"
#include "platform/crash_points.h"
#include "platform/fake_platform.h"
#include "platform/files/files.h"
#include "platform/scratch_dir.h"

namespace parcelon {
namespace {

using testing::kMostChangePoints;
using testing::read_file;
using testing::survives_until;
using testing::write_file;

struct Message {
    std::string status, killdate, file;
};
// Two that stay (a new one and a held one), two that go (delivered, expired), in that mix.
const Message kBase[] = {
    {"+", "01-17-1994  ", "KEEP1.ZIP"},
    {"-", "01-17-1994  ", "GONE1.ZIP"},
    {"*", "01-17-1994  ", "KEEP2.ZIP"},
    {"+", "12-01-1993  ", "GONE2.ZIP"},
};

// Posts `m`; its file is there before the posting begins, as an upload's is.
void post(const Message& m) {
    write_file(m.file, "contents of " + m.file);
    msgbase::MSGHEADER header;
    header.MSGDATE = "12-20-93";
    header.MSGTIME = "09:30";
    header.TONAME = "JOHN SMITH";
    header.FROMNAME = "MARY JONES";
    header.SUBJECT = "About " + m.file;
    header.FILENAME = m.file;
    header.KILLDATE = m.killdate;
    header.STATUS = m.status;
    header.ENDMARK = "Pass.";
    int64_t position = 0;
    ASSERT_EQ(msgbase::APPENDMSG(msgbase::live_set(), header, m.file + "\xE3", position), 0);
}

void post_base() {
    for (const Message& m : kBase) {
        post(m);
    }
}

// The subjects of the base in index order, each message read whole, and the counter.
struct Base {
    std::vector<std::string> subjects;
    std::vector<std::string> numbers;
    std::string counter;
};
Base read_base() {
    Base base;
    std::vector<int64_t> positions;
    EXPECT_EQ(msgbase::READINDEX("MESSAGES.NDX", positions), 0);
    platform::BinaryFile data;
    if (!positions.empty()) {
        EXPECT_EQ(data.open_read("MESSAGES.DAT"), 0);
    }
    for (const int64_t position : positions) {
        msgbase::MSGHEADER header;
        std::string text;
        EXPECT_EQ(msgbase::READHEADER(data, position, header), 0);
        EXPECT_EQ(msgbase::READTEXT(data, position, header, text), 0);
        EXPECT_EQ(text.substr(0, 10), header.FILENAME.substr(0, 9) + "\xE3");
        base.subjects.push_back(header.SUBJECT.substr(0, 15));
        base.numbers.push_back(header.MSGNUM.substr(0, 1));
    }
    base.counter = read_file("MESSAGES.CNT");
    return base;
}

void run_purge() {
    testing::FakeDoor board("LOCAL");
    board.fake.sysop_types("");
    PURGE(board.door);
}

// Wherever the purge is killed, the next run finds the whole old base with every file, or the
// whole new one with the dropped messages' files gone; never a mix, never no base.
TEST(PurgeCrash, KilledPurgeLeavesTheOldBaseOrTheNewOne) {
    const Base old_base{
        {"About KEEP1.ZIP", "About GONE1.ZIP", "About KEEP2.ZIP", "About GONE2.ZIP"},
        {"1", "2", "3", "4"},
        "4      "};
    const Base new_base{{"About KEEP1.ZIP", "About KEEP2.ZIP"}, {"1", "2"}, "2      "};
    bool got_through = false;
    int killed = 0, old_seen = 0, new_seen = 0;
    for (int point = 1; !got_through && point < kMostChangePoints; ++point) {
        SCOPED_TRACE("killed before change " + std::to_string(point));
        testing::ScratchDir dir("purge-crash");
        post_base();

        got_through = survives_until(point, run_purge);
        killed += got_through ? 0 : 1;

        // The next run of the door, in any mode, recovers the base at its start.
        {
            platform::FileLock lock;
            ASSERT_EQ(msgbase::lock_base(lock, platform::FileLock::Mode::kExclusive), 0);
            msgbase::Recovery recovery;
            ASSERT_EQ(msgbase::recover_base(recovery), 0);
        }
        const Base found = read_base();
        const bool is_old = found.subjects == old_base.subjects;
        ASSERT_TRUE(is_old || found.subjects == new_base.subjects);
        const Base& expected = is_old ? old_base : new_base;
        EXPECT_EQ(found.numbers, expected.numbers);
        EXPECT_EQ(found.counter, expected.counter);
        for (const char* file : {"KEEP1.ZIP", "KEEP2.ZIP"}) {
            EXPECT_TRUE(std::filesystem::exists(file)) << file;
        }
        for (const char* file : {"GONE1.ZIP", "GONE2.ZIP"}) {
            EXPECT_EQ(std::filesystem::exists(file), is_old) << file;
        }
        if (!is_old) {
            for (const char* file : {"TEMP.DAT", "TEMP.NDX", "TEMP.CNT", msgbase::kJournalName}) {
                EXPECT_FALSE(std::filesystem::exists(file)) << file;
            }
        }
        (is_old ? old_seen : new_seen) += 1;

        // A purge after the crash finishes the job from either state.
        run_purge();
        EXPECT_EQ(read_base().subjects, new_base.subjects);
        EXPECT_FALSE(std::filesystem::exists("GONE1.ZIP"));
        EXPECT_FALSE(std::filesystem::exists("TEMP.DAT"));
    }
    EXPECT_TRUE(got_through);
    EXPECT_GT(old_seen, 5);
    EXPECT_GT(new_seen, 2);
    EXPECT_GT(killed, 10);
}

// A purge killed after it deleted a dropped message's file but before it removed its journal;
// then a new upload takes the free name: its file arrives and its message is posted, and the
// posting (or any later start) finishes the purge. The new file is not the one the journal
// recorded, and stays; so for each of the dropped files (the journal records the first one
// it looked at, the other as the directory listing gave it).
TEST(PurgeCrash, FinishingTheCutOffPurgeSparesANewFileUnderADroppedName) {
    for (const std::string name : {"GONE1.ZIP", "GONE2.ZIP"}) {
        SCOPED_TRACE(name);
        bool got_through = false;
        int new_uploads = 0;
        for (int point = 1; !got_through && point < kMostChangePoints; ++point) {
            SCOPED_TRACE("killed before change " + std::to_string(point));
            testing::ScratchDir dir("purge-crash");
            post_base();
            got_through = survives_until(point, run_purge);
            if (std::filesystem::exists(name) || !std::filesystem::exists(msgbase::kJournalName)) {
                continue;  // the name is not free yet, or the purge is finished
            }
            ++new_uploads;
            // Of the same size as the dropped message's file, which may even have left its
            // inode.
            post({"+", "01-17-1994  ", name});
            EXPECT_FALSE(std::filesystem::exists(msgbase::kJournalName));
            EXPECT_EQ(read_file(name), "contents of " + name);
            run_purge();
            EXPECT_EQ(read_file(name), "contents of " + name);
        }
        EXPECT_TRUE(got_through);
        EXPECT_GT(new_uploads, 0);
    }
}

}  // namespace
}  // namespace parcelon
