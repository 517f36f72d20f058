#include "msgbase/names_snapshot.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "base_dir.h"
#include "msgbase/msgbase.h"
#include "platform/files/files.h"

namespace parcelon::msgbase::testing {
namespace {

namespace fs = std::filesystem;

class NamesSnapshotTest : public BaseDir {
  protected:
    // Replaces the live base by a rebuilt one holding only `kept`, as a purge does: new files
    // renamed over the live ones.
    static void purge_keeping(const std::string& kept) {
        append(posted("BOB", kept), "hi", rebuild_set());
        for (const char* part : {"DAT", "NDX", "CNT"}) {
            fs::rename(std::string("TEMP.") + part, std::string("MESSAGES.") + part);
        }
    }
};

void cut_to(const std::string& name, int64_t length) {
    ASSERT_EQ(truncate(name.c_str(), length), 0);
}

// The snapshot answers from what it read and what was appended since, always as a pass
// through the whole base would; where it cannot be sure (also for a name it may have read) it
// says so, and the claim passes the base itself.
TEST_F(NamesSnapshotTest, AnswersAsAPassWouldOrNotAtAll) {
    struct Case {
        const char* name;
        bool base;                     // two messages, budget.zip and NOTES.TXT
        std::function<void()> before;  // more done to the base before the snapshot
        std::function<void()> after;   // done between the snapshot and the question
        const char* asked;
        bool sure;
        bool named;  // the answer, when sure
    };
    const Case cases[] = {
        {"a name it read, in another case: only a pass can tell",
         true,
         {},
         {},
         "BUDGET.ZIP",
         false,
         false},
        {"nothing changed, not named", true, {}, {}, "FREE.ZIP", true, false},
        {"a message naming it appended since",
         true,
         {},
         [] { append(posted("BOB", "free.zip"), "hi"); },
         "FREE.ZIP",
         true,
         true},
        {"messages appended since, none naming it",
         true,
         {},
         [] { append(posted("BOB", "OTHER.ZIP"), "hi"); },
         "FREE.ZIP",
         true,
         false},
        {"a message put on hold since",
         true,
         {},
         [] {
             platform::BinaryFile data;
             ASSERT_EQ(data.open("MESSAGES.DAT", false), 0);
             MSGHEADER header;
             ASSERT_EQ(READHEADER(data, kFirstMessage, header), kOk);
             ASSERT_EQ(mark_live(data, kFirstMessage, header, "*"), kOk);
         },
         "FREE.ZIP",
         true,
         false},
        {"no base then, none now", false, {}, {}, "BUDGET.ZIP", true, false},
        {"no base then, one now",
         false,
         {},
         [] { append(posted("BOB", "budget.zip"), "hi"); },
         "BUDGET.ZIP",
         false,
         false},
        {"a purge dropped the first since, and one naming it came in the old entry's place",
         true,
         {},
         [] {
             const std::string index = read_file("MESSAGES.NDX");
             purge_keeping("NOTES.TXT");
             append(posted("BOB", "FREE.ZIP"), "hi");
             ASSERT_EQ(read_file("MESSAGES.NDX"), index);
         },
         "FREE.ZIP",
         false,
         false},
        {"the last entry replaced in place",
         true,
         {},
         [] {
             platform::BinaryFile index;
             ASSERT_EQ(index.open("MESSAGES.NDX", false), 0);
             ASSERT_EQ(index.write_at(kEntrySize + 1, NDXENTRY(kFirstMessage)), 0);
         },
         "NOTES.TXT",
         false,
         false},
        {"the data cut shorter since",
         true,
         {},
         [] { cut_to("MESSAGES.DAT", static_cast<int64_t>(fs::file_size("MESSAGES.DAT")) - 1); },
         "FREE.ZIP",
         false,
         false},
        {"the last message ran past the end, and mending gave its entry to a new one", true,
         [] { cut_to("MESSAGES.DAT", static_cast<int64_t>(fs::file_size("MESSAGES.DAT")) - 1); },
         [] {
             const std::string index = read_file("MESSAGES.NDX");
             append(posted("BOB", "FREE.ZIP"), "hi");
             ASSERT_EQ(read_file("MESSAGES.NDX"), index);
         },
         "FREE.ZIP", false, false},
        {"an entry points past the data",
         true,
         [] {
             platform::BinaryFile index;
             ASSERT_EQ(index.open("MESSAGES.NDX", false), 0);
             ASSERT_EQ(index.write_at(1, NDXENTRY(1'000'000)), 0);
         },
         {},
         "FREE.ZIP",
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parcelon::testing::ScratchDir dir("names");
        if (c.base) {
            append(posted("BOB", "budget.zip"), "hi");
            append(posted("BOB", "NOTES.TXT"), "hi");
        }
        if (c.before) {
            c.before();
        }
        NamesSnapshot snapshot;
        snapshot.take();
        if (c.after) {
            c.after();
        }
        bool named = false;
        ASSERT_EQ(snapshot.names_file(c.asked, named), c.sure);
        if (c.sure) {
            bool passed = false;
            ASSERT_EQ(base_names_file(c.asked, passed), kOk);
            EXPECT_EQ(named, c.named);
            EXPECT_EQ(passed, c.named);
        }
    }
}

// A pass stopped before its end (the caller answered first) answers from what it read and
// reads the rest when asked: a name in the part it never came to is found there.
TEST_F(NamesSnapshotTest, StoppedPassAnswersForTheRestByReadingIt) {
    struct Case {
        const char* asked;
        bool sure;
        bool named;  // the answer, when sure
    };
    const Case cases[] = {
        {"LAST.ZIP", true, true},   // the last message, not read before the stop
        {"notes.txt", true, true},  // the second, in another case, not read either
        {"FREE.ZIP", true, false},
        {"BUDGET.ZIP", false, false},  // read: only its hash is kept
    };
    parcelon::testing::ScratchDir dir("names");
    append(posted("BOB", "budget.zip"), "hi");
    append(posted("BOB", "NOTES.TXT"), "hi");
    append(posted("BOB", "LAST.ZIP"), "hi");
    const std::atomic<bool> stop{true};  // seen after the first header
    NamesSnapshot snapshot;
    snapshot.take(&stop);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        bool named = false;
        ASSERT_EQ(snapshot.names_file(c.asked, named), c.sure);
        if (c.sure) {
            EXPECT_EQ(named, c.named);
        }
    }
}

}  // namespace
}  // namespace parcelon::msgbase::testing
