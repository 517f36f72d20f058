/*
 * Puts the current directory before a name, without checking that such a file exists.
 */
#include "platform/files/full_path.h"

#include <filesystem>
#include <system_error>

namespace parcelon::platform {

std::string full_path(const std::string& name) {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    // An absolute `name` replaces `here` under operator/.
    return error ? "./" + name : (here / name).string();
}

}  // namespace parcelon::platform
