/*
 * Looks up board files by name and lets only regular ones through. The check by name uses stat,
 * while the read opens the file first and checks the descriptor; both share one mapping from file
 * kind to errno value.
 */
#include "platform/files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/files.h"

namespace parcelon::platform {

namespace {

int kind_error(const struct stat& st) {
    if (S_ISREG(st.st_mode)) {
        return 0;
    }
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
}

}  // namespace

int check_regular_file(const std::string& name) {
    struct stat st;
    if (stat(find_file(name).c_str(), &st) != 0) {
        return errno;
    }
    return kind_error(st);
}

int read_regular_file(const std::string& name, size_t limit, std::string& bytes) {
    bytes.clear();
    // O_NONBLOCK only keeps the open from waiting for a pipe's writer; reading a regular file
    // never waits.
    const int fd = ::open(find_file(name).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    struct stat st;
    // Checked on the open descriptor, so the file judged is the one read even if the name is
    // replaced meanwhile.
    int error = fstat(fd, &st) == 0 ? kind_error(st) : errno;
    if (error == 0) {
        // The full `limit` is allocated however short the file is: with limit 100 and 30 bytes in
        // the file, the final resize leaves 30.
        bytes.resize(limit);
        size_t done = 0;
        while (done < limit) {
            const ssize_t n = ::read(fd, bytes.data() + done, limit - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                error = errno;
                break;
            }
            if (n == 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        // A read error drops the bytes already read.
        bytes.resize(error == 0 ? done : 0);
    }
    ::close(fd);
    return error;
}

}  // namespace parcelon::platform
