#include "support/fcopy.h"

#include <cerrno>

#include "platform/files/file_copy.h"
#include "platform/files/files.h"

namespace parcelon::support {

namespace {

// The DOS error code that matches an errno value; anything without a match is 2.
int16_t dos_code(int error) {
    switch (error) {
        case ENOENT:
            return 2;
        case ENOTDIR:
            return 3;
        case EMFILE:
        case ENFILE:
            return 4;
        case EACCES:
        case EPERM:
        case EISDIR:
            return 5;
        default:
            return 2;
    }
}

}  // namespace

int16_t FCOPY(const std::string& source, const std::string& destination) {
    // A name ends at its first zero byte.
    std::string from = source.substr(0, source.find('\0'));
    std::string to = destination.substr(0, destination.find('\0'));
    if (from.empty() || to.empty()) {
        return 2;
    }
    platform::CopyResult copy =
        platform::copy_file(platform::find_file(from), platform::find_file(to));
    switch (copy.step) {
        case platform::CopyResult::kDone:
            return 0;
        case platform::CopyResult::kSameFile:
            return 5;
        case platform::CopyResult::kOpenSource:
        case platform::CopyResult::kClose:
            return dos_code(copy.error);
        default:
            return 2;
    }
}

}  // namespace parcelon::support
