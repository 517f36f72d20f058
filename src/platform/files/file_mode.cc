#include "platform/files/file_mode.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/files/files.h"

namespace parcelon::platform {

int set_default_file_mode(const std::string& name) {
    // umask() can only be read by setting it; the door has no threads that could see the gap.
    const mode_t mask = umask(0);
    umask(mask);
    const std::string path = find_file(name);
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return errno;
    }
    if (!S_ISREG(info.st_mode)) {
        return EINVAL;
    }
    // Never through a link, should one have taken the file's place meanwhile; and by name, so
    // that it works on a file whose bits let nobody read it.
    if (fchmodat(AT_FDCWD, path.c_str(), 0644 & ~mask, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    return 0;
}

}  // namespace parcelon::platform
