#include "platform/files/posix_log_sink.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/clock/lock_naps.h"

namespace parcelon::platform {

int process_id() {
    return static_cast<int>(getpid());
}

PosixLogSink::PosixLogSink(const std::string& setting, int stderr_fd) {
    if (setting == "-") {
        fd_ = stderr_fd;
    } else if (setting != "off") {
        path_ = setting.empty() ? kDefaultLogName : setting;
    }
}

void PosixLogSink::fail(int error) {
    if (failure_.empty()) {
        failure_ = "cannot write the log " + path_ + ": " + std::strerror(error);
    }
}

namespace {

constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
// Nodes hold the log's lock for one write or one rename. A lock held far longer is not one of
// theirs; the line is then written without it rather than lost.
constexpr std::chrono::milliseconds kLockPatience{1000};
// A log that is rotated again under a node's hands this often is being rotated by something
// else; the line then goes to whatever the name holds.
constexpr int kOpenAttempts = 8;

// Takes the flock `operation` (LOCK_SH or LOCK_EX) on `fd`, waiting at most kLockPatience.
bool lock_log(int fd, int operation) {
    const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
    LockNaps naps;
    while (flock(fd, operation | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        poll(nullptr, 0, naps.next());
    }
    return true;
}

enum class LogState { kGone, kRoom, kFull };

// What the file open on `fd` is now: no longer the one under `path` (another node rotated
// it), or the live log with room left, or the live log at its limit.
LogState log_state(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    if (fstat(fd, &opened) != 0 || stat(path.c_str(), &named) != 0 ||
        named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
        return LogState::kGone;
    }
    return opened.st_size < kLogRotateBytes ? LogState::kRoom : LogState::kFull;
}

}  // namespace

// Every node writes its line holding a shared lock on the log file itself, after checking
// that the file is still the one under the log's name; the node that finds it full takes the
// exclusive lock, checks again that this file is still the live one and still full, and only
// then renames it. So no line goes into a file after it was rotated, and a rotation never
// moves a fresh log over the full one another node has just rotated.
int PosixLogSink::open_for_append() {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        const int fd = ::open(path_.c_str(), kAppendFlags, 0644);
        if (fd < 0) {
            return -1;
        }
        struct stat opened {};
        if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !lock_log(fd, LOCK_SH)) {
            return fd;  // a device or a pipe named as the log is written to as it is
        }
        LogState state = log_state(fd, path_);
        if (state == LogState::kFull) {
            flock(fd, LOCK_UN);
            if (!lock_log(fd, LOCK_EX)) {
                return fd;
            }
            state = log_state(fd, path_);
            if (state == LogState::kFull) {
                const std::string older = path_ + ".1";
                if (std::rename(path_.c_str(), older.c_str()) != 0) {
                    return fd;  // kept growing rather than lost
                }
                state = LogState::kGone;
            }
        }
        if (state == LogState::kRoom) {
            return fd;  // closing it lets the lock go
        }
        ::close(fd);
    }
    return ::open(path_.c_str(), kAppendFlags, 0644);
}

void PosixLogSink::write_line(std::string_view line) {
    if (path_.empty() && fd_ < 0) {
        return;
    }
    std::string whole(line);
    whole += '\n';
    const int fd = fd_ >= 0 ? fd_ : open_for_append();
    if (fd < 0) {
        fail(errno);
        return;
    }
    ssize_t wrote = 0;
    do {
        wrote = ::write(fd, whole.data(), whole.size());
    } while (wrote < 0 && errno == EINTR);
    const int error = wrote < 0 ? errno : ENOSPC;
    if (fd != fd_) {
        ::close(fd);
    }
    // A short write to a file means the disk or the file-size limit stopped it; the rest is
    // not written after it, since another node's line may already follow.
    if (wrote != static_cast<ssize_t>(whole.size()) && !path_.empty()) {
        fail(error);
    }
}

}  // namespace parcelon::platform
