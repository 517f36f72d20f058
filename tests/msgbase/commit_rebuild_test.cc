#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base_dir.h"
#include "msgbase/dropped_files.h"
#include "msgbase/msgbase.h"
#include "platform/files/file_identity.h"
#include "platform/files/files.h"

namespace parcelon::msgbase::testing {
namespace {

// A whole journal has the heading, the number of messages kept, one line for each file to delete
// and END. The DELETE line here gives the name alone, without the file's identity.
const std::string kJournalOf2 = "PARCELON REBUILD\nKEPT 2\nDELETE OLD.ZIP\nEND\n";

// The dropped files `names` as a purge hands them to the commit, with the directory listed.
DroppedFiles listed(const std::vector<std::string>& names) {
    DroppedFiles dropped;
    for (const std::string& name : names) {
        dropped.add(name);
    }
    dropped.seal();
    EXPECT_EQ(list_dropped(dropped), 0);
    return dropped;
}

// The base files hold marker texts, not real messages, which is enough where files are only moved
// and compared. A test that needs the rebuilt base to be read has to append a real message.
class CommitRebuildTest : public BaseDir {
  protected:
    // Also called again by tests that loop over cases: it overwrites the live files and brings
    // back both ZIP files, whatever the case before did to them.
    void SetUp() override {
        BaseDir::SetUp();
        write_file("MESSAGES.DAT", "old data");
        write_file("MESSAGES.NDX", "old index");
        write_file("MESSAGES.CNT", "7      ");
        write_file("OLD.ZIP", "dropped message's file");
        write_file("KEEP.ZIP", "kept message's file");
    }
    // Kept out of SetUp so that a test can leave the set out, write part of it or use other letter
    // cases.
    static void write_rebuild_set() {
        write_file("TEMP.DAT", "new data");
        write_file("TEMP.NDX", "new index");
        write_file("TEMP.CNT", "2      ");
    }
    static void expect_new_base() {
        EXPECT_EQ(read_file("MESSAGES.DAT"), "new data");
        EXPECT_EQ(read_file("MESSAGES.NDX"), "new index");
        EXPECT_EQ(read_file("MESSAGES.CNT"), "2      ");
        // The TEMP names must be gone because the files are moved, not copied, and a journal left
        // behind would make the next run act again.
        for (const char* gone :
             {"TEMP.DAT", "TEMP.NDX", "TEMP.CNT", kJournalName, kJournalDraft, "OLD.ZIP"}) {
            EXPECT_FALSE(exists(gone)) << gone;
        }
        EXPECT_TRUE(exists("KEEP.ZIP"));
    }
};

TEST_F(CommitRebuildTest, RebuildSetTakesThePlaceOfTheLiveSetAndDroppedFilesGo) {
    write_rebuild_set();
    std::vector<std::string> notes;
    // GONE.ZIP does not exist: a dropped file that is already missing is neither an error nor
    // worth a note.
    EXPECT_EQ(commit_rebuild(2, {"OLD.ZIP", "GONE.ZIP"}, notes), kOk);
    expect_new_base();
    EXPECT_TRUE(notes.empty());
}

TEST_F(CommitRebuildTest, NothingKeptRemovesTheBase) {
    std::vector<std::string> notes;
    // With 0 messages kept no TEMP set is needed, and none is written here; the live files are
    // removed instead of replaced.
    EXPECT_EQ(commit_rebuild(0, {"OLD.ZIP"}, notes), kOk);
    for (const char* gone :
         {"MESSAGES.DAT", "MESSAGES.NDX", "MESSAGES.CNT", "OLD.ZIP", kJournalName}) {
        EXPECT_FALSE(exists(gone)) << gone;
    }
    EXPECT_TRUE(exists("KEEP.ZIP"));
}

TEST_F(CommitRebuildTest, LiveFilesOfAnyLetterCaseAreReplacedWithoutASecondCopy) {
    std::filesystem::rename("MESSAGES.DAT", "messages.dat");
    write_file("TEMP.DAT", "new data");
    write_file("temp.ndx", "new index");
    write_file("TEMP.CNT", "2      ");
    std::vector<std::string> notes;
    EXPECT_EQ(commit_rebuild(2, {}, notes), kOk);
    // The live file keeps the name it had, in lower case, and takes the new content.
    EXPECT_EQ(read_file("messages.dat"), "new data");
    EXPECT_EQ(read_file("MESSAGES.NDX"), "new index");
    EXPECT_FALSE(exists("temp.ndx"));
    // A second MESSAGES.DAT beside messages.dat would make 6, as would a leftover TEMP file or
    // journal.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              5);  // the base, KEEP.ZIP and OLD.ZIP
}

// The purge deletes the dropped messages' files after the replacement without the base lock,
// holding the journal's own; a recovery meanwhile leaves the files to it, and deletes them
// itself once that purge has ended without doing so.
TEST_F(CommitRebuildTest, FilesOfAPurgeStillDeletingAreLeftToIt) {
    write_rebuild_set();
    platform::FileLock deleting;
    std::vector<std::string> notes;
    ASSERT_EQ(replace_with_rebuild(2, listed({"OLD.ZIP"}), deleting, notes), kOk);
    EXPECT_EQ(read_file("MESSAGES.DAT"), "new data");
    EXPECT_TRUE(exists("OLD.ZIP"));

    bool finished = true;
    EXPECT_EQ(finish_rebuild(finished, notes), kOk);
    EXPECT_FALSE(finished);
    EXPECT_TRUE(exists("OLD.ZIP"));
    EXPECT_TRUE(exists(kJournalName));

    deleting.release();  // as when that purge is killed
    EXPECT_EQ(finish_rebuild(finished, notes), kOk);
    EXPECT_TRUE(finished);
    expect_new_base();
}

TEST_F(CommitRebuildTest, DeletionAfterTheReplacementEndsWithTheJournal) {
    write_rebuild_set();
    write_file("gone.zip", "dropped message's file, named as typed");
    platform::FileLock deleting;
    std::vector<std::string> notes;
    ASSERT_EQ(
        replace_with_rebuild(2, listed({"OLD.ZIP", "GONE.ZIP", "NEVER.ZIP"}), deleting, notes),
        kOk);
    EXPECT_TRUE(exists("gone.zip"));
    EXPECT_EQ(delete_dropped_files(deleting, notes), kOk);
    EXPECT_TRUE(notes.empty());
    EXPECT_FALSE(deleting.held());
    EXPECT_FALSE(exists("gone.zip"));
    expect_new_base();
}

// Before the commit nothing of the live set is touched: a rebuild that is not whole on the
// disk is not committed.
TEST_F(CommitRebuildTest, RebuildSetWithAFileMissingIsNotCommitted) {
    // TEMP.NDX is the missing file.
    write_file("TEMP.DAT", "new data");
    write_file("TEMP.CNT", "2      ");
    std::vector<std::string> notes;
    EXPECT_NE(commit_rebuild(2, {"OLD.ZIP"}, notes), kOk);
    EXPECT_EQ(read_file("MESSAGES.DAT"), "old data");
    EXPECT_EQ(read_file("MESSAGES.NDX"), "old index");
    EXPECT_TRUE(exists("OLD.ZIP"));
    // With neither journal nor draft left, a later recovery finds nothing to carry out.
    EXPECT_FALSE(exists(kJournalName));
    EXPECT_FALSE(exists(kJournalDraft));
}

// Each state a crash can leave after the commit is finished by the next run.
TEST_F(CommitRebuildTest, CommittedReplacementIsFinishedFromWhereACrashLeftIt) {
    struct Case {
        const char* what;
        bool data_moved, counter_moved, index_moved, file_deleted;
    };
    // The flags are set in the order data, counter, index, dropped file, and each case goes one
    // step further than the one before.
    const Case cases[] = {
        {"nothing moved yet", false, false, false, false},
        {"data moved", true, false, false, false},
        {"data and counter moved", true, true, false, false},
        {"all moved, file left", true, true, true, false},
        {"only the journal left", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        write_rebuild_set();
        // The journal stands for the commit: once it is in place, the replacement is carried
        // forward and not undone.
        write_file(kJournalName, kJournalOf2);
        // The rename replaces the old live file, so afterwards TEMP.DAT is missing and recovery
        // must take that as already moved.
        if (c.data_moved)
            std::filesystem::rename("TEMP.DAT", "MESSAGES.DAT");
        if (c.counter_moved)
            std::filesystem::rename("TEMP.CNT", "MESSAGES.CNT");
        if (c.index_moved)
            std::filesystem::rename("TEMP.NDX", "MESSAGES.NDX");
        if (c.file_deleted)
            std::filesystem::remove("OLD.ZIP");
        bool finished = false;
        std::vector<std::string> notes;
        EXPECT_EQ(finish_rebuild(finished, notes), kOk);
        EXPECT_TRUE(finished);
        expect_new_base();
    }
}

// The journal records each file to delete as it was at the commit. A run that finishes the
// purge after a crash deletes a file only while it is still that file: meanwhile the name may
// have gone to a new upload. The journal records a file looked at by its whole identity, a file
// as the listing read it by its inode and a stamp after which it must not have changed. A
// journal of an earlier version names the files only; such a file stays while a message of the
// rebuilt base names it.
TEST_F(CommitRebuildTest, ReplayDeletesOnlyTheFileTheJournalRecorded) {
    enum Then { kUntouched, kNewFile, kChanged };
    // A listed file is recorded under its name as spelt on the disk, and taken so. A file looked
    // at is too; an earlier version recorded it in upper case, and its file is then looked up
    // in any letter case.
    enum Record { kIdentity, kIdentityInUpperCase, kListed, kListedInAnotherCase, kNameOnly };
    struct Case {
        const char* name;
        Record record;
        Then then;
        bool kept_message_names_it;
        bool deleted;
    };
    const Case cases[] = {
        {"still the recorded file", kIdentity, kUntouched, false, true},
        {"a new file of the same size under the name", kIdentity, kNewFile, false, false},
        {"the recorded file written to since", kIdentity, kChanged, false, false},
        {"recorded in upper case, the file in lower case", kIdentityInUpperCase, kUntouched, false,
         true},
        {"recorded in upper case, a new file in lower case", kIdentityInUpperCase, kNewFile, false,
         false},
        {"still the listed file", kListed, kUntouched, false, true},
        {"listed, a new file of the same size under the name", kListed, kNewFile, false, false},
        {"the listed file written to since", kListed, kChanged, false, false},
        {"listed in another letter case than the file's", kListedInAnotherCase, kUntouched, false,
         false},
        {"name only, named by no message", kNameOnly, kUntouched, false, true},
        {"name only, named by a kept message", kNameOnly, kUntouched, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::filesystem::remove("old.zip");  // an earlier case's
        if (c.kept_message_names_it) {
            append(posted("JOHN SMITH", "old.zip"), "", rebuild_set());
        } else {
            write_rebuild_set();
        }
        platform::FileIdentity id;
        ASSERT_EQ(platform::identify_file("OLD.ZIP", id), 0);
        std::string line = c.record == kListedInAnotherCase ? "DELETE old.zip" : "DELETE OLD.ZIP";
        if (c.record == kIdentity || c.record == kIdentityInUpperCase) {
            line += " " + std::to_string(id.device) + " " + std::to_string(id.inode) + " " +
                    std::to_string(id.size) + " " + std::to_string(id.mtime_ns);
        }
        platform::BinaryFile stamp;
        std::filesystem::remove("STAMP");
        ASSERT_EQ(stamp.create_new("STAMP"), 0);
        int64_t stamp_ns = 0;
        ASSERT_EQ(stamp.change_time_ns(stamp_ns), 0);
        if (c.record == kListed || c.record == kListedInAnotherCase) {
            line += " " + std::to_string(id.device) + " " + std::to_string(id.inode) +
                    " UNCHANGED-SINCE " + std::to_string(stamp_ns);
            // Whatever happens next is stamped later, as after a purge's commit.
            ASSERT_EQ(stamp.stamp_past(stamp_ns, std::chrono::seconds(3)), 0);
        }
        write_file(kJournalName, "PARCELON REBUILD\nKEPT " +
                                     std::string(c.kept_message_names_it ? "1" : "2") + "\n" +
                                     line + "\nEND\n");
        const std::string recorded = read_file("OLD.ZIP");
        const char* on_disk = "OLD.ZIP";
        if (c.record == kIdentityInUpperCase) {
            on_disk = "old.zip";
            std::filesystem::rename("OLD.ZIP", on_disk);
        }
        if (c.then == kNewFile) {
            std::filesystem::remove(on_disk);
            write_file(on_disk, std::string(recorded.size(), 'n'));
        } else if (c.then == kChanged) {
            std::ofstream(on_disk, std::ios::binary | std::ios::app) << "+";
        }

        bool finished = false;
        std::vector<std::string> notes;
        EXPECT_EQ(finish_rebuild(finished, notes), kOk);
        EXPECT_TRUE(finished);
        EXPECT_FALSE(exists(kJournalName));
        EXPECT_EQ(exists(on_disk), !c.deleted);
        // Another file under the name is told; no file under it at all is not.
        EXPECT_EQ(notes, c.deleted || c.record == kListedInAnotherCase
                             ? std::vector<std::string>{}
                             : std::vector<std::string>{
                                   "Not deleted: OLD.ZIP is no longer the file of a purged "
                                   "message."});
        EXPECT_TRUE(exists("KEEP.ZIP"));
    }
}

TEST_F(CommitRebuildTest, JournalThatIsNotWholeIsNotActedOn) {
    write_rebuild_set();
    // In turn these lack the END line, the heading, and a number after KEPT. The TEMP set is
    // complete, so only the check of the journal holds the replacement back.
    for (const char* journal : {"PARCELON REBUILD\nKEPT 2\nDELETE OLD.ZIP\n", "KEPT 2\nEND\n",
                                "PARCELON REBUILD\nKEPT x\nEND\n"}) {
        write_file(kJournalName, journal);
        bool finished = true;
        std::vector<std::string> notes;
        EXPECT_EQ(finish_rebuild(finished, notes), kDamaged);
        EXPECT_FALSE(finished);
        EXPECT_EQ(read_file("MESSAGES.DAT"), "old data");
        EXPECT_TRUE(exists("OLD.ZIP"));
    }
}

// The journal names files to delete; only plain board file names are ever deleted.
TEST_F(CommitRebuildTest, JournalNamesThatAreNotBoardFilesAreNotDeleted) {
    std::filesystem::create_directory("sub");
    write_file("sub/VICTIM", "x");
    // Both names contain a path, and ../x would even lead out of the test's directory.
    write_file(kJournalName, "PARCELON REBUILD\nKEPT 0\nDELETE sub/VICTIM\nDELETE ../x\nEND\n");
    bool finished = false;
    std::vector<std::string> notes;
    EXPECT_EQ(finish_rebuild(finished, notes), kOk);
    EXPECT_TRUE(exists("sub/VICTIM"));
    // KEPT 0 removes the live base, which shows that the journal was carried out and only the two
    // names were passed over.
    EXPECT_FALSE(exists("MESSAGES.DAT"));
}

}  // namespace
}  // namespace parcelon::msgbase::testing
