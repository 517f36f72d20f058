#include "platform/files/posix_directory_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/scratch_dir.h"

namespace parcelon::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::write_file;

bool has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Every way a name comes or goes in the directory is told, and only what happened after the
// watch began; a change of a file's contents names nothing.
TEST(DirectoryWatch, TellsNamesMadeRemovedAndMovedSinceItBegan) {
    ScratchDir dir("watch");
    write_file("old.zip", "x");
    write_file("kept.zip", "x");
    write_file("moving.zip", "x");
    PosixDirectoryWatch watch;
    ASSERT_TRUE(watch.start());

    write_file("kept.zip", "new contents");
    write_file("Budget.Zip", "x");
    fs::remove("old.zip");
    fs::rename("moving.zip", "moved.zip");
    fs::create_hard_link("kept.zip", "linked.zip");
    std::vector<std::string> names;
    ASSERT_TRUE(watch.changes(names));
    for (const char* name : {"Budget.Zip", "old.zip", "moving.zip", "moved.zip", "linked.zip"}) {
        EXPECT_TRUE(has(names, name)) << name;
    }
    EXPECT_FALSE(has(names, "kept.zip"));

    names.clear();
    ASSERT_TRUE(watch.changes(names));
    EXPECT_TRUE(names.empty());

    // Started again, it forgets what came before.
    write_file("before.zip", "x");
    ASSERT_TRUE(watch.start());
    write_file("after.zip", "x");
    ASSERT_TRUE(watch.changes(names));
    EXPECT_EQ(names, std::vector<std::string>{"after.zip"});
}

// A watch that cannot tell says so, and keeps saying so until it is started again: never
// started, its directory removed, or more changes than its queue holds.
TEST(DirectoryWatch, SaysWhenItCannotTellUntilStartedAgain) {
    ScratchDir dir("watch");
    PosixDirectoryWatch watch;
    std::vector<std::string> names;
    EXPECT_FALSE(watch.changes(names));

    fs::create_directory("board");
    fs::current_path("board");
    ASSERT_TRUE(watch.start());
    fs::current_path("..");
    fs::remove("board");
    EXPECT_FALSE(watch.changes(names));
    EXPECT_FALSE(watch.changes(names));

    ASSERT_TRUE(watch.start());
    int queue = 16384;
    if (FILE* limit = fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        ASSERT_EQ(fscanf(limit, "%d", &queue), 1);
        fclose(limit);
    }
    for (int i = 0; i <= queue; ++i) {
        const int fd = ::open(("f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    EXPECT_FALSE(watch.changes(names));
    EXPECT_FALSE(watch.changes(names));

    ASSERT_TRUE(watch.start());
    write_file("new.zip", "x");
    names.clear();
    ASSERT_TRUE(watch.changes(names));
    EXPECT_EQ(names, std::vector<std::string>{"new.zip"});
}

}  // namespace
}  // namespace parcelon::platform
