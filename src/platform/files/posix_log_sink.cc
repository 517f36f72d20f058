#include "platform/files/posix_log_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

int PosixLogSink::open_for_append() {
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = ::open(path_.c_str(), kFlags, 0644);
    if (fd < 0) {
        return -1;
    }
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size < kLogRotateBytes) {
        return fd;  // a device or a pipe named as the log is written to as it is
    }
    // Another node may have rotated it since it was opened: only the file still under the name
    // is moved, so a fresh log is never pushed out by a node that saw the old one.
    struct stat named {};
    if (stat(path_.c_str(), &named) == 0 && named.st_ino == opened.st_ino &&
        named.st_dev == opened.st_dev) {
        const std::string older = path_ + ".1";
        if (std::rename(path_.c_str(), older.c_str()) != 0) {
            return fd;  // kept growing rather than lost
        }
    }
    ::close(fd);
    return ::open(path_.c_str(), kFlags, 0644);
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
