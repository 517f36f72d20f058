#include "platform/diagnostics.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace parcelon::platform {

void write_diagnostic(std::string_view text) {
    std::string line = "parcelon: ";
    line += text;
    line += '\n';
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace parcelon::platform
