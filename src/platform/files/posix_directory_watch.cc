#include "platform/files/posix_directory_watch.h"

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

namespace parcelon::platform {

namespace {

// File systems whose directories change only through this machine's kernel. A network or
// cluster file system, an overlay (its layers change beneath it) or a user-space one is
// changed where this kernel does not see it, so nothing is watched there.
bool changes_only_here(long type) {
    switch (static_cast<unsigned long>(type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0x01021994:  // tmpfs
        case 0xF2F52010:  // f2fs
            return true;
        default:
            return false;
    }
}

constexpr uint32_t kNames = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// The directory itself went away or the watch ended: nothing more would be reported.
constexpr uint32_t kEnded = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

}  // namespace

std::unique_ptr<DirectoryWatch> make_directory_watch() {
    return std::make_unique<PosixDirectoryWatch>();
}

PosixDirectoryWatch::~PosixDirectoryWatch() {
    stop();
}

void PosixDirectoryWatch::stop() {
    if (fd_ >= 0) {
        ::close(std::exchange(fd_, -1));
    }
}

bool PosixDirectoryWatch::start() {
    stop();
    lost_ = false;
    struct statfs fs;
    if (statfs(".", &fs) != 0 || !changes_only_here(fs.f_type)) {
        return false;
    }
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        return false;
    }
    if (inotify_add_watch(fd_, ".", kNames | kEnded | IN_ONLYDIR) < 0) {
        stop();
        return false;
    }
    return true;
}

bool PosixDirectoryWatch::changes(std::vector<std::string>& names) {
    if (fd_ < 0 || lost_) {
        return false;
    }
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno == EAGAIN) {
            return true;
        }
        if (got <= 0) {
            lost_ = true;
            return false;
        }
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            if ((event.mask & (IN_Q_OVERFLOW | kEnded)) != 0) {
                lost_ = true;
                stop();
                return false;
            }
            if (event.len > 0) {
                const char* name = buffer + at + offsetof(inotify_event, name);
                names.emplace_back(name, strnlen(name, event.len));
            }
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
}

}  // namespace parcelon::platform
