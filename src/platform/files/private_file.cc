/*
 * Makes an empty temporary file and hands back only its path; the caller opens it by name and
 * nothing here deletes it.
 */
#include "platform/files/private_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace parcelon::platform {

int create_private_file(std::string& path) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    std::string pattern = (error ? std::filesystem::path("/tmp") : folder) / "parcelon-XXXXXX";
    // mkstemp writes the chosen name over the X's, so `pattern` must be a modifiable string.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        return errno;
    }
    close(fd);
    path = pattern;
    return 0;
}

}  // namespace parcelon::platform
