/*
 * Runs the file copy and the file-exists check on real files in a scratch directory that is the
 * current directory. The copy returns 0 or a DOS error code, and the check returns -1 for true and
 * 0 for false. Both share the naming rules tested here: a bare name matches in any letter case, a
 * name with a slash is used as spelled, and a zero byte ends the name. Failures are provoked with
 * permissions, special files and a file size limit, and the tests then look at what is left on
 * disk.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/scratch_dir.h"
#include "support/fcopy.h"
#include "support/fexist.h"

namespace parcelon::support {
namespace {

namespace fs = std::filesystem;
using parcelon::testing::read_file;
using parcelon::testing::write_file;

// Each test runs in a fresh directory of its own, the board's current directory.
class BoardDirectory : public ::testing::Test {
  protected:
    static timespec mtime(const std::string& name) {
        struct stat st {};
        EXPECT_EQ(stat(name.c_str(), &st), 0) << name;
        return st.st_mtim;
    }
    static void set_mtime(const std::string& name, time_t seconds, long nanoseconds) {
        // utimensat takes the access time first and the modification time second; both get the
        // same value.
        const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
    }

  private:
    parcelon::testing::ScratchDir dir_{"files"};
};

std::string pattern_of(size_t size) {
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // The i / 251 term keeps the pattern from repeating every 256 bytes, so a block lost or
        // copied twice shows up. Byte 0 is 0, but byte 1024 is 7168 + 4, which leaves 4 in the low
        // eight bits.
        content[i] = static_cast<char>(i * 7 + i / 251);
    }
    return content;
}

using FcopyTest = BoardDirectory;

TEST_F(FcopyTest, CopiesBytesAndModificationTime) {
    // Empty, one byte, block edges of 1 KB and of the copy buffer, and several buffers.
    for (size_t size : {0, 1, 1023, 1024, 1025, 32768, 65536, 65537, 200000}) {
        SCOPED_TRACE(size);
        const std::string content = pattern_of(size);
        write_file("source.bin", content);
        // The nanoseconds are not zero, so a copy that keeps only whole seconds fails the test.
        set_mtime("source.bin", 756'000'000, 123'456'789);
        ASSERT_EQ(FCOPY("source.bin", "copy.bin"), 0);
        EXPECT_EQ(read_file("copy.bin"), content);
        EXPECT_EQ(mtime("copy.bin").tv_sec, 756'000'000);
        EXPECT_EQ(mtime("copy.bin").tv_nsec, 123'456'789);
        EXPECT_EQ(read_file("source.bin"), content);
        fs::remove("copy.bin");
    }
}

TEST_F(FcopyTest, OverwritesALongerDestination) {
    write_file("short.txt", "new");
    write_file("long.txt", "old old old old");
    EXPECT_EQ(FCOPY("short.txt", "long.txt"), 0);
    EXPECT_EQ(read_file("long.txt"), "new");
}

TEST_F(FcopyTest, NamesMatchRegardlessOfLetterCase) {
    write_file("budget.zip", "numbers");
    write_file("out.zip", "stale");
    EXPECT_EQ(FCOPY("BUDGET.ZIP", "OUT.ZIP"), 0);
    EXPECT_EQ(read_file("out.zip"), "numbers");
    // The copy went into the existing out.zip; a second file differing only in letter case must
    // not appear beside it.
    EXPECT_FALSE(fs::exists("OUT.ZIP"));
    // A path goes unchanged: its own letter case is what counts.
    fs::create_directory("sub");
    EXPECT_EQ(FCOPY("Budget.Zip", "sub/Budget.Zip"), 0);
    EXPECT_EQ(read_file("sub/Budget.Zip"), "numbers");
    // The "./" makes this a path, so budget.zip is not matched and the source counts as missing.
    EXPECT_EQ(FCOPY("./BUDGET.ZIP", "x"), 2);
}

TEST_F(FcopyTest, RefusesToCopyAFileOntoItself) {
    write_file("a.txt", "keep me");
    fs::create_symlink("a.txt", "link.txt");
    fs::create_hard_link("a.txt", "hard.txt");
    // The links reach the same file under other names, so comparing names is not enough. Opening
    // such a destination for writing with truncation would empty the source before it was read.
    for (const char* destination : {"a.txt", "A.TXT", "./a.txt", "link.txt", "hard.txt"}) {
        EXPECT_EQ(FCOPY("a.txt", destination), 5) << destination;
        EXPECT_EQ(read_file("a.txt"), "keep me") << destination;
    }
    EXPECT_EQ(FCOPY("link.txt", "a.txt"), 5);
    EXPECT_EQ(read_file("a.txt"), "keep me");
}

TEST_F(FcopyTest, FailuresGiveDosCodesAndCreateNothing) {
    write_file("file.txt", "x");
    fs::create_directory("dir");
    struct Case {
        std::string source;
        std::string destination;
        int16_t code;
    };
    // The same fault can give different codes: a directory is 5 as the source but 2 as the
    // destination. A path that leads through a regular file is 3, while one through a missing
    // directory is 2. The name starting with a zero byte counts as empty.
    const Case cases[] = {
        {"", "out.txt", 2},
        {"file.txt", "", 2},
        {std::string("\0file.txt", 9), "out.txt", 2},
        {"missing.txt", "out.txt", 2},
        {"nodir/missing.txt", "out.txt", 2},
        {"file.txt/x", "out.txt", 3},
        {"dir", "out.txt", 5},
        {"file.txt", "dir", 2},
        {"file.txt", "nodir/out.txt", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FCOPY(c.source, c.destination), c.code) << c.source << " -> " << c.destination;
        EXPECT_FALSE(fs::exists("out.txt")) << c.source << " -> " << c.destination;
    }
    EXPECT_TRUE(fs::is_directory("dir"));
    EXPECT_EQ(read_file("file.txt"), "x");
}

TEST_F(FcopyTest, NameEndsAtItsFirstZeroByte) {
    write_file("a.txt", "abc");
    EXPECT_EQ(FCOPY(std::string("a.txt\0junk", 10), std::string("b.txt\0junk", 10)), 0);
    EXPECT_EQ(read_file("b.txt"), "abc");
}

TEST_F(FcopyTest, UnreadableSourceIsAccessDenied) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    write_file("secret.txt", "x");
    fs::permissions("secret.txt", fs::perms::none);
    EXPECT_EQ(FCOPY("secret.txt", "out.txt"), 5);
    EXPECT_FALSE(fs::exists("out.txt"));
}

TEST_F(FcopyTest, ReadErrorPartWayRemovesTheDestination) {
    // Reading this file's first page fails with EIO: nothing is mapped at address 0.
    if (access("/proc/self/mem", R_OK) != 0) {
        GTEST_SKIP() << "no /proc/self/mem";
    }
    // The destination exists beforehand, so the test shows that a failed copy removes even a file
    // that was there before; its old content is not brought back.
    write_file("out.bin", "previous content");
    EXPECT_EQ(FCOPY("/proc/self/mem", "out.bin"), 2);
    EXPECT_FALSE(fs::exists("out.bin"));
}

TEST_F(FcopyTest, WriteErrorPartWayRemovesTheDestination) {
    const std::string content = pattern_of(200000);
    write_file("big.bin", content);
    // A file size limit makes the writes fail with EFBIG after the first 40000 bytes.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards without
    // privileges.
    limited.rlim_cur = 40000;
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that FCOPY
    // can handle.
    sigaction(SIGXFSZ, &ignore, &previous);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int16_t code = FCOPY("big.bin", "copy.bin");
    // Restored before any check, because the limit holds for the whole process and would also
    // strike later tests and output written to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(code, 2);
    EXPECT_FALSE(fs::exists("copy.bin"));
    EXPECT_EQ(read_file("big.bin"), content);
}

TEST_F(FcopyTest, DeviceDestinationIsWrittenAndLeftInPlace) {
    write_file("a.txt", "abc");
    EXPECT_EQ(FCOPY("a.txt", "/dev/null"), 0);
    if (access("/dev/full", W_OK) == 0) {
        // Writes to /dev/full fail for lack of space. A regular destination would be removed after
        // that, but a device has to stay.
        EXPECT_EQ(FCOPY("a.txt", "/dev/full"), 2);
        EXPECT_TRUE(fs::exists("/dev/full"));
    }
    EXPECT_TRUE(fs::exists("/dev/null"));
}

using FexistTest = BoardDirectory;

TEST_F(FexistTest, TrueOnlyForAFileThatCanBeOpenedNow) {
    write_file("MESSAGES.DAT", "");
    write_file("budget.zip", "x");
    fs::create_directory("dir");
    fs::create_directory("sub");
    write_file("sub/inner.txt", "x");
    fs::create_symlink("missing.txt", "dangling");
    struct Case {
        std::string name;
        int16_t result;
    };
    // An empty file still counts as existing, whereas a directory or a link to nothing does not.
    // SUB/INNER.TXT fails because letter case is ignored only for names without a slash.
    const Case cases[] = {
        {"MESSAGES.DAT", -1},
        {"messages.dat", -1},
        {"BUDGET.ZIP", -1},
        {"sub/inner.txt", -1},
        {"SUB/INNER.TXT", 0},
        {std::string("budget.zip\0x", 12), -1},
        {"", 0},
        {std::string("\0budget.zip", 11), 0},
        {"missing.txt", 0},
        {"dangling", 0},
        {"dir", 0},
        {"DIR", 0},
        {".", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FEXIST(c.name), c.result) << '"' << c.name << '"';
    }
}

TEST_F(FexistTest, UnreadableFileDoesNotExist) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    write_file("secret.txt", "x");
    fs::permissions("secret.txt", fs::perms::none);
    EXPECT_EQ(FEXIST("secret.txt"), 0);
}

}  // namespace
}  // namespace parcelon::support
