/*
 * Checks that a file is deleted only while it is still the one examined earlier, where what was
 * learned then is either an identity taken by name or an inode from a directory listing together
 * with a later time stamp. Both ways run through one table of cases: the files are laid out, the
 * file is examined, something happens to its name, and the deletion is tried with the old
 * knowledge. The result code and what is left under the name are then compared with the table.
 * Further tests cover wrong listing data, links, directories and unreadable files.
 */
#include "platform/files/folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/files.h"
#include "platform/scratch_dir.h"

namespace parcelon::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::write_file;

// What may happen to a dropped message's file between the look (or the listing) and the
// deletion.
enum class Then { kUntouched, kWrittenTo, kReplaced, kRemoved, kMadeADirectory };

void happen(Then then) {
    switch (then) {
        case Then::kUntouched:
            break;
        case Then::kWrittenTo:
            // The temporary stream closes at the end of this statement, so the extra byte (7 bytes
            // become 8) is in the file before the deletion is tried.
            std::ofstream("OLD.ZIP", std::ios::binary | std::ios::app) << "+";
            break;
        case Then::kReplaced:
            fs::rename("OTHER.ZIP", "OLD.ZIP");  // a file of the same size takes the name
            break;
        case Then::kRemoved:
            fs::remove("OLD.ZIP");
            break;
        case Then::kMadeADirectory:
            fs::remove("OLD.ZIP");
            fs::create_directory("OLD.ZIP");
            break;
    }
}

// `result` is the error number the deletion must return, 0 when the file is deleted.
struct Case {
    const char* name;
    Then then;
    int result;
};
// The directory case has to stay last: SetUp() runs again before each case and does not clear away
// a directory named OLD.ZIP.
const Case kCases[] = {
    {"still the file", Then::kUntouched, 0},
    {"written to since", Then::kWrittenTo, ESTALE},
    {"another file under the name", Then::kReplaced, ESTALE},
    {"gone", Then::kRemoved, ENOENT},
    {"a directory now", Then::kMadeADirectory, EACCES},
};

class FolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A STAMP left by the case before would make create_new() fail with EEXIST; removing one
        // that is not there is no error.
        fs::remove("STAMP");
        // Both contents are 7 bytes long, so in the replaced case the size alone cannot give the
        // exchange away.
        write_file("OLD.ZIP", "dropped");
        write_file("OTHER.ZIP", "another");
        ASSERT_EQ(folder_.open(), 0);
    }
    void expect_outcome(const Case& c, int result) {
        EXPECT_EQ(result, c.result);
        // The name is free after a deletion (0) or when it was gone already (ENOENT); a refusal
        // with ESTALE or EACCES must leave the entry in place.
        EXPECT_EQ(fs::exists("OLD.ZIP"), c.result != 0 && c.result != ENOENT);
    }
    ScratchDir dir_{"folder"};
    Folder folder_;
};

// A file looked at is deleted only while the name leads to it with the same size and
// modification time.
TEST_F(FolderTest, FileLookedAtIsDeletedOnlyWhileItIsThatFile) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        FileIdentity seen;
        ASSERT_EQ(folder_.identify("OLD.ZIP", seen), 0);
        FileIdentity by_name;
        ASSERT_EQ(identify_file("old.zip", by_name), 0);
        EXPECT_EQ(seen, by_name);
        EXPECT_EQ(seen.device, folder_.device());
        happen(c.then);
        expect_outcome(c, folder_.remove_readable_if_same("OLD.ZIP", seen));
    }
}

// A file as the listing read it is deleted only while the name leads to that inode and its
// status has not changed since the stamp taken after the listing.
TEST_F(FolderTest, ListedFileIsDeletedOnlyWhileUnchangedSinceTheStamp) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        DirectoryNames listing;
        ASSERT_EQ(listing.read(), 0);
        uint64_t inode = 0;
        bool regular = false;
        ASSERT_NE(listing.lookup("OLD.ZIP", regular, inode), nullptr);
        ASSERT_TRUE(regular);
        BinaryFile stamp;
        ASSERT_EQ(stamp.create_new("STAMP"), 0);
        int64_t stamp_ns = 0;
        ASSERT_EQ(stamp.change_time_ns(stamp_ns), 0);
        ASSERT_GT(stamp_ns, 0);
        // The file system's clock moves in steps, so a change made at once could get the same time
        // as the stamp and pass for no change. Moving STAMP's own change time past `stamp_ns`
        // first makes sure that whatever happen() does is dated later.
        ASSERT_EQ(stamp.stamp_past(stamp_ns, std::chrono::seconds(3)), 0);
        int64_t stamped_ns = 0;
        ASSERT_EQ(stamp.change_time_ns(stamped_ns), 0);
        EXPECT_GT(stamped_ns, stamp_ns);
        happen(c.then);
        expect_outcome(c, folder_.remove_readable_if_same(
                              "OLD.ZIP", ListedFile{folder_.device(), inode, stamp_ns}));
    }
}

TEST_F(FolderTest, ListedFileWithAnotherInodeOrAnOlderStampStays) {
    DirectoryNames listing;
    ASSERT_EQ(listing.read(), 0);
    uint64_t inode = 0;
    uint64_t other = 0;
    bool regular = false;
    ASSERT_NE(listing.lookup("old.zip", regular, inode), nullptr);
    ASSERT_TRUE(regular);
    ASSERT_NE(listing.lookup("OTHER.ZIP", regular, other), nullptr);
    FileIdentity seen;
    ASSERT_EQ(folder_.identify("OLD.ZIP", seen), 0);
    EXPECT_EQ(seen.inode, inode);
    BinaryFile stamp;
    ASSERT_EQ(stamp.create_new("STAMP"), 0);
    int64_t stamp_ns = 0;
    ASSERT_EQ(stamp.change_time_ns(stamp_ns), 0);
    // Each entry has one wrong field: the inode, the device, or a stamp of 0, which is earlier
    // than the file's last change. The deletion with all three right, at the end, shows that
    // nothing else caused the refusals.
    const ListedFile wrong[] = {{folder_.device(), other, stamp_ns},
                                {folder_.device() + 1, inode, stamp_ns},
                                {folder_.device(), inode, 0}};
    for (const ListedFile& listed : wrong) {
        EXPECT_EQ(folder_.remove_readable_if_same("OLD.ZIP", listed), ESTALE);
    }
    EXPECT_TRUE(fs::exists("OLD.ZIP"));
    // The entry is taken exactly as spelt.
    EXPECT_EQ(
        folder_.remove_readable_if_same("old.zip", ListedFile{folder_.device(), inode, stamp_ns}),
        ENOENT);
    EXPECT_EQ(
        folder_.remove_readable_if_same("OLD.ZIP", ListedFile{folder_.device(), inode, stamp_ns}),
        0);
}

// Only a regular file is listed as one; a link is looked at as itself.
TEST_F(FolderTest, LinksAndDirectoriesAreNotListedAsFiles) {
    fs::create_directory("SUB");
    fs::create_symlink("OLD.ZIP", "LINK.ZIP");
    DirectoryNames listing;
    ASSERT_EQ(listing.read(), 0);
    uint64_t inode = 0;
    // Set to true beforehand, so that a lookup which left the flag alone would fail the check.
    bool regular = true;
    EXPECT_EQ(*listing.lookup("sub", regular, inode), "SUB");
    EXPECT_FALSE(regular);
    regular = true;
    EXPECT_EQ(*listing.lookup("LINK.ZIP", regular, inode), "LINK.ZIP");
    EXPECT_FALSE(regular);
    EXPECT_EQ(listing.lookup("NONE.ZIP", regular, inode), nullptr);
    EXPECT_FALSE(regular);
    FileIdentity link;
    ASSERT_EQ(folder_.identify("LINK.ZIP", link), 0);
    FileIdentity target;
    ASSERT_EQ(folder_.identify("OLD.ZIP", target), 0);
    // Different inodes show that identify() describes the link and does not follow it to OLD.ZIP.
    EXPECT_NE(link.inode, target.inode);
    EXPECT_EQ(folder_.remove_readable_if_same("LINK.ZIP", link), 0);
    EXPECT_TRUE(fs::exists("OLD.ZIP"));
}

TEST_F(FolderTest, UnreadableFileStays) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    FileIdentity seen;
    ASSERT_EQ(folder_.identify("OLD.ZIP", seen), 0);
    fs::permissions("OLD.ZIP", fs::perms::none);
    // Taken again after the permissions changed, so the identity is current and the refusal must
    // come from the missing read permission (EACCES), not from a mismatch (ESTALE). Identifying a
    // file needs no right to read it.
    ASSERT_EQ(folder_.identify("OLD.ZIP", seen), 0);
    EXPECT_EQ(folder_.remove_readable_if_same("OLD.ZIP", seen), EACCES);
    EXPECT_TRUE(fs::exists("OLD.ZIP"));
}

}  // namespace
}  // namespace parcelon::platform
