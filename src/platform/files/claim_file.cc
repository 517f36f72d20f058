#include "platform/files/claim_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/files/files.h"
#include "platform/files/write_all.h"

namespace parcelon::platform {

namespace {

// What a holder may record; a claim file that grew beyond it was not written by a door.
constexpr size_t kMostRecorded = 4096;

// Locks or unlocks the whole file without waiting. An open-file-description lock, like the
// base lock, so two claims in one process exclude each other too; a process-owned lock where
// the kernel has none of those. Returns 0 or an errno value (EAGAIN or EACCES while held).
int set_lock(int fd, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    int rc = 0;
    while ((rc = fcntl(fd, F_OFD_SETLK, &range)) != 0 && errno == EINTR) {
    }
    if (rc != 0 && errno == EINVAL) {
        while ((rc = fcntl(fd, F_SETLK, &range)) != 0 && errno == EINTR) {
        }
    }
    return rc == 0 ? 0 : errno;
}

// True while `name` is the file open on `fd`.
bool names_open_file(const std::string& name, int fd) {
    struct stat open_file;
    struct stat named;
    return fstat(fd, &open_file) == 0 && lstat(name.c_str(), &named) == 0 &&
           open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

}  // namespace

ClaimFile::~ClaimFile() {
    release();
}

int ClaimFile::take(const std::string& name, std::string& left) {
    release();
    left.clear();
    // A holder removes its file before it lets go of the lock, so a lock had on a file that no
    // longer bears the name was had on a claim just ended: the name is looked at again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        run_change_hook();
        const int fd =
            ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
        if (fd < 0) {
            return errno;
        }
        const int locked = set_lock(fd, F_WRLCK);
        if (locked != 0) {
            ::close(fd);
            return locked == EAGAIN || locked == EACCES ? EBUSY : locked;
        }
        if (!names_open_file(name, fd)) {
            ::close(fd);
            continue;
        }
        left.resize(kMostRecorded);
        const ssize_t got = pread(fd, left.data(), left.size(), 0);
        left.resize(got > 0 ? static_cast<size_t>(got) : 0);
        fd_ = fd;
        name_ = name;
        return 0;
    }
    return EBUSY;
}

int ClaimFile::record(std::string_view contents) {
    if (fd_ < 0) {
        return EBADF;
    }
    run_change_hook();
    if (ftruncate(fd_, 0) != 0) {
        return errno;
    }
    return write_all(fd_, contents, 0);
}

// Removes before it unlocks: a claim file found unlocked is always one its holder left behind.
// A file that is no longer this claim's (the sysop removed it and another node claimed the
// name anew) is not touched.
void ClaimFile::release() {
    if (fd_ < 0) {
        return;
    }
    if (names_open_file(name_, fd_)) {
        run_change_hook();
        unlink(name_.c_str());
    }
    set_lock(fd_, F_UNLCK);
    ::close(std::exchange(fd_, -1));
    name_.clear();
}

}  // namespace parcelon::platform
