/*
 * Turns statvfs block counts into KB and leaves `kb` as it was on failure.
 */
#include "platform/files/free_space.h"

#include <sys/statvfs.h>

#include <cerrno>

namespace parcelon::platform {

int free_space_kb(const std::string& path, int64_t& kb) {
    struct statvfs fs {};
    if (statvfs(path.c_str(), &fs) != 0) {
        return errno;
    }
    // Multiplied before dividing: 3 blocks of 512 bytes give 1, not 0.
    kb = static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize) / 1024;
    return 0;
}

}  // namespace parcelon::platform
