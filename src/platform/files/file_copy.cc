/*
 * Copies in an order that protects both files: source and destination are opened and compared by
 * device and inode before the destination is cut, then the data goes over block by block, the time
 * stamp is set and the destination is closed. Each failure returns at once with its own step and
 * errno value. Once cutting has begun, failures pass through one lambda that closes the
 * destination and removes it if regular.
 */
#include "platform/files/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/files/write_all.h"

namespace parcelon::platform {

namespace {

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Returns 0 or the errno value of close().
    int close() {
        // A repeated close does nothing, so fail() may call it after out.close() has already
        // failed, and the destructor after either.
        if (fd_ < 0) {
            return 0;
        }
        // The member is set to -1 whatever close() returns: the number may soon belong to another
        // file, which a second close would hit.
        return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

ssize_t read_some(int fd, char* buffer, size_t size) {
    ssize_t n;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace

CopyResult copy_file(const std::string& source, const std::string& destination) {
    Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!in.valid()) {
        return {CopyResult::kOpenSource, errno};
    }
    struct stat source_stat;
    if (fstat(in.get(), &source_stat) != 0) {
        return {CopyResult::kStatSource, errno};
    }
    // A directory opens for reading without error; caught here, it fails before the destination is
    // created or cut.
    if (S_ISDIR(source_stat.st_mode)) {
        return {CopyResult::kOpenSource, EISDIR};
    }

    // Opened without O_TRUNC: the same-file test must come before anything is cut.
    Descriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
    if (!out.valid()) {
        return {CopyResult::kCreate, errno};
    }
    struct stat destination_stat;
    if (fstat(out.get(), &destination_stat) != 0) {
        return {CopyResult::kCreate, errno};
    }
    if (destination_stat.st_dev == source_stat.st_dev &&
        destination_stat.st_ino == source_stat.st_ino) {
        return {CopyResult::kSameFile, 0};
    }

    // Only a regular file is cut, stamped or removed again: a destination such as /dev/null
    // is written to and left in place.
    const bool regular = S_ISREG(destination_stat.st_mode);
    // `error` is passed by value, so the errno of the failed step outlives the close and unlink
    // here.
    auto fail = [&](CopyResult::Step step, int error) {
        out.close();
        if (regular) {
            ::unlink(destination.c_str());
        }
        return CopyResult{step, error};
    };
    if (regular && ftruncate(out.get(), 0) != 0) {
        return fail(CopyResult::kCreate, errno);
    }
    std::array<char, 32 * 1024> buffer;
    for (;;) {
        ssize_t n = read_some(in.get(), buffer.data(), buffer.size());
        if (n < 0) {
            return fail(CopyResult::kRead, errno);
        }
        if (n == 0) {
            break;
        }
        // Only the n bytes just read are written: with full reads, 70,000 bytes go as 32,768,
        // 32,768 and 4,464.
        if (int error = write_all(out.get(), std::string_view(buffer.data(), static_cast<size_t>(n)))) {
            return fail(CopyResult::kWrite, error);
        }
    }
    in.close();
    // The stamp comes after the last write, which would otherwise move the time on again.
    const struct timespec times[2] = {{0, UTIME_OMIT}, source_stat.st_mtim};
    if (regular && futimens(out.get(), times) != 0) {
        return fail(CopyResult::kStamp, errno);
    }
    // Closed by hand because some file systems report a failed write only now, and the destructor
    // would drop that error.
    if (int error = out.close()) {
        return fail(CopyResult::kClose, error);
    }
    return {CopyResult::kDone, 0};
}

}  // namespace parcelon::platform
