#include "platform/files/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/scratch_dir.h"

namespace parcelon::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::write_file;

// A directory of the kinds a board's holds: one name in three spellings, a plain file, a
// directory, a link to a file and one to nothing.
class Listing : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"budget.zip", "BUDGET.ZIP", "Budget.Zip", "notes.txt"}) {
            write_file(name, "x");
        }
        fs::create_directory("Sub");
        fs::create_symlink("notes.txt", "Link.txt");
        fs::create_symlink("missing.txt", "dangling");
    }
    ScratchDir dir_{"files"};
};

// One read of the directory answers every name as a lookup of its own would.
TEST_F(Listing, AnswersEveryNameAsALookupOfItsOwn) {
    DirectoryNames listing;
    ASSERT_EQ(listing.read(), 0);
    struct Case {
        const char* name;
        bool taken;  // some entry, of any kind, has the name in some letter case
    };
    for (const Case& c : {Case{"budget.zip", true}, Case{"BUDGET.ZIP", true},
                          Case{"bUdGeT.zIp", true}, Case{"NOTES.TXT", true},
                          Case{"notes.txt", true}, Case{"SUB", true}, Case{"sub", true},
                          Case{"link.TXT", true}, Case{"DANGLING", true},
                          Case{"missing.txt", false}, Case{"absent", false},
                          Case{"Sub/x", false}, Case{"", false}}) {
        const std::string name = c.name;
        SCOPED_TRACE(name);
        EXPECT_EQ(listing.find(name), find_file(name));
        EXPECT_EQ(listing.contains(name), c.taken);
        if (listing.contains(name)) {
            EXPECT_EQ(listing.can_read(listing.find(name)), can_read_file(find_file(name)));
        }
    }
    EXPECT_EQ(listing.spellings("BUDGET.zip"),
              (std::vector<std::string>{"BUDGET.ZIP", "Budget.Zip", "budget.zip"}));
}

TEST_F(Listing, ForgottenEntryIsNoLongerFound) {
    DirectoryNames listing;
    ASSERT_EQ(listing.read(), 0);
    listing.forget("BUDGET.ZIP");
    listing.forget("notes.txt");
    EXPECT_EQ(listing.find("BUDGET.ZIP"), "Budget.Zip");
    EXPECT_EQ(listing.find("budget.zip"), "budget.zip");
    EXPECT_FALSE(listing.contains("NOTES.TXT"));
    EXPECT_FALSE(listing.can_read("notes.txt"));
}

TEST_F(Listing, UnreadableFileCannotBeRead) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    fs::permissions("notes.txt", fs::perms::none);
    DirectoryNames listing;
    ASSERT_EQ(listing.read(), 0);
    EXPECT_FALSE(listing.can_read("notes.txt"));
    EXPECT_EQ(listing.can_read("notes.txt"), can_read_file("notes.txt"));
}

TEST_F(Listing, ExactNameIsTakenAsWritten) {
    EXPECT_TRUE(can_read_file("NOTES.TXT"));
    EXPECT_FALSE(can_read_file(exact_name("NOTES.TXT")));
    EXPECT_TRUE(can_read_file(exact_name("notes.txt")));
    EXPECT_EQ(remove_file(exact_name("Budget.zip")), ENOENT);
    EXPECT_TRUE(fs::exists("Budget.Zip"));

    // A new file gets exactly its name, beside a spelling that differs.
    BinaryFile file;
    EXPECT_EQ(file.create_new(exact_name("NOTES.TXT")), 0);
    EXPECT_EQ(file.write_at(1, "new"), 0);
    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(testing::read_file("NOTES.TXT"), "new");
    EXPECT_EQ(testing::read_file("notes.txt"), "x");
    EXPECT_EQ(file.create_new(exact_name("NOTES.TXT")), EEXIST);
}

TEST_F(Listing, NameTakenByAnyKindOfEntry) {
    DirectoryNames listing;
    ASSERT_EQ(listing.read(), 0);
    EXPECT_TRUE(listing.contains("SUB"));       // a directory
    EXPECT_TRUE(listing.contains("DANGLING"));  // a link to nothing
    EXPECT_TRUE(listing.contains("budget.ZIP"));
    EXPECT_FALSE(listing.contains("budget.zi"));
    EXPECT_FALSE(listing.contains(""));
}

TEST(ExistingFileLock, NeverCreatesAndNeverWaits) {
    ScratchDir dir("files");
    FileLock first;
    EXPECT_EQ(first.take_existing("JOURNAL", FileLock::Mode::kExclusive), ENOENT);
    EXPECT_FALSE(fs::exists("JOURNAL"));

    write_file("journal", "x");
    ASSERT_EQ(first.take_existing("JOURNAL", FileLock::Mode::kExclusive), 0);
    EXPECT_TRUE(first.is_named("JOURNAL"));
    FileLock second;
    EXPECT_EQ(second.take_existing("journal", FileLock::Mode::kShared), EWOULDBLOCK);
    EXPECT_FALSE(second.held());

    fs::rename("journal", "other");
    EXPECT_FALSE(first.is_named("JOURNAL"));
    first.release();
    EXPECT_EQ(second.take_existing("other", FileLock::Mode::kShared), 0);
    EXPECT_TRUE(second.is_named("other"));
}

// The length and the change time come with their error: a file that is not open says EBADF
// and leaves no stale figure behind.
TEST(BinaryFileStatus, ComesWithItsError) {
    ScratchDir dir("files");
    write_file("Notes.txt", "twelve bytes");
    BinaryFile file;
    int64_t length = 7;
    int64_t stamp_ns = 7;
    EXPECT_EQ(file.size(length), EBADF);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(file.change_time_ns(stamp_ns), EBADF);
    EXPECT_EQ(stamp_ns, 0);

    ASSERT_EQ(file.open_read("NOTES.TXT"), 0);
    EXPECT_EQ(file.size(length), 0);
    EXPECT_EQ(length, 12);
    EXPECT_EQ(file.change_time_ns(stamp_ns), 0);
    EXPECT_GT(stamp_ns, 0);
}

}  // namespace
}  // namespace parcelon::platform
