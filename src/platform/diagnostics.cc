/*
 * Sends text to the standard streams through write_all(), and locates an installed directory from
 * the path of the running executable.
 */
#include "platform/diagnostics.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/files/write_all.h"

namespace parcelon::platform {

void write_diagnostic(std::string_view text) {
    std::string line = "parcelon: ";
    line += text;
    line += '\n';
    write_all(STDERR_FILENO, line);  // nowhere left to tell of a failure
}

void write_output(std::string_view text) {
    write_all(STDOUT_FILENO, text);
}

std::string installed_dir(std::string_view from_binary, std::string_view configured) {
    std::error_code error;
    const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && !from_binary.empty()) {
        // With the program at /opt/x/bin/door, "../share/doc" becomes /opt/x/share/doc; the ".."
        // is resolved on the text alone, and a result that is no directory falls through to
        // `configured`.
        const std::filesystem::path dir = (binary.parent_path() / from_binary).lexically_normal();
        if (std::filesystem::is_directory(dir, error)) {
            return dir.string();
        }
    }
    return std::string(configured);
}

}  // namespace parcelon::platform
