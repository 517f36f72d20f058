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

PosixDirectoryWatch::~PosixDirectoryWatch() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void PosixDirectoryWatch::forget_watch() {
    if (watch_ >= 0) {
        inotify_rm_watch(fd_, std::exchange(watch_, -1));
    }
}

bool PosixDirectoryWatch::start() {
    lost_ = true;
    if (fd_ < 0) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) {
            return false;
        }
    }
    read_events(nullptr);  // what was queued happened before
    struct statfs fs;
    if (statfs(".", &fs) != 0 || !changes_only_here(fs.f_type)) {
        forget_watch();
        return false;
    }
    // The same directory keeps its watch; another one replaces it.
    const int watch = inotify_add_watch(fd_, ".", kNames | kEnded | IN_ONLYDIR);
    if (watch != watch_) {
        forget_watch();
    }
    watch_ = watch;
    lost_ = watch < 0;
    return !lost_;
}

bool PosixDirectoryWatch::changes(std::vector<std::string>& names) {
    lost_ = lost_ || !read_events(&names);
    return !lost_;
}

bool PosixDirectoryWatch::read_events(std::vector<std::string>* names) {
    alignas(inotify_event) char buffer[16384];
    bool told = true;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno == EAGAIN) {
            return told;
        }
        if (got <= 0) {
            return false;
        }
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + offsetof(inotify_event, name);
            at += static_cast<ssize_t>(sizeof event + event.len);
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                told = false;
            } else if (event.wd != watch_) {
                continue;  // a directory watched before
            } else if ((event.mask & kEnded) != 0) {
                told = false;
                watch_ = -1;  // the system has ended it
            } else if (names != nullptr && event.len > 0) {
                names->emplace_back(name, strnlen(name, event.len));
            }
        }
    }
}

}  // namespace parcelon::platform
