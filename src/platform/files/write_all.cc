/*
 * Repeats write or pwrite until the data is used up; empty data returns 0 without a call. After an
 * error, bytes written earlier stay written and their count is not reported.
 */
#include "platform/files/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace parcelon::platform {

int write_all(int fd, std::string_view data, int64_t offset) {
    size_t done = 0;
    while (done < data.size()) {
        const char* from = data.data() + done;
        const size_t size = data.size() - done;
        // With offset 100 and 30 bytes done, pwrite continues at 130.
        const ssize_t n = offset < 0 ? ::write(fd, from, size)
                                     : ::pwrite(fd, from, size, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return ENOSPC;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace parcelon::platform
