/*
 * Checks write_all() on real descriptors: without an offset it writes at the file position and
 * advances it, with one it writes there and leaves the position alone. The result is 0 or the
 * errno value.
 */
#include "platform/files/write_all.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/scratch_dir.h"

namespace parcelon::platform {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

TEST(WriteAll, AtThePositionOrFromAnOffset) {
    ScratchDir dir("write_all");
    write_file("data", "0123456789");
    const int fd = open("data", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 0, SEEK_END), 10);
    EXPECT_EQ(write_all(fd, "ab"), 0);     // at the end, where the file position is
    EXPECT_EQ(write_all(fd, "XY", 3), 0);  // over bytes 3 and 4, the position stays
    // Lands at byte 12, right behind "ab"; had the write at offset 3 moved the position, it would
    // overwrite byte 5.
    EXPECT_EQ(write_all(fd, "c"), 0);
    EXPECT_EQ(write_all(fd, "", 0), 0);
    close(fd);
    EXPECT_EQ(read_file("data"), "012XY56789abc");
}

TEST(WriteAll, FailuresAreErrnoValues) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_EQ(write_all(full, std::string(100000, 'x')), ENOSPC);
    close(full);
    int pipe_ends[2];
    ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    // Offset 0 is still an offset, not a request for the current position.
    EXPECT_EQ(write_all(pipe_ends[1], "x", 0), ESPIPE);  // a pipe has no offsets
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    EXPECT_EQ(write_all(-1, "x"), EBADF);
}

}  // namespace
}  // namespace parcelon::platform
