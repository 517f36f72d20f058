#include "platform/diagnostics.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace parcelon::platform {

namespace {

void write_all(int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace

void write_diagnostic(std::string_view text) {
    std::string line = "parcelon: ";
    line += text;
    line += '\n';
    write_all(STDERR_FILENO, line);
}

void write_output(std::string_view text) {
    write_all(STDOUT_FILENO, text);
}

std::string installed_dir(std::string_view from_binary, std::string_view configured) {
    std::error_code error;
    const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && !from_binary.empty()) {
        const std::filesystem::path dir = (binary.parent_path() / from_binary).lexically_normal();
        if (std::filesystem::is_directory(dir, error)) {
            return dir.string();
        }
    }
    return std::string(configured);
}

}  // namespace parcelon::platform
