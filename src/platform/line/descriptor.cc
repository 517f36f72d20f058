/*
 * Sorts a descriptor by queries alone: a negative number or a failed fcntl() or fstat() counts as
 * closed, the file mode tells a socket, and isatty() parts terminals from the rest.
 */
#include "platform/line/descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parcelon::platform {

DescriptorKind descriptor_kind(int fd) {
    struct stat st {};
    if (fd < 0 || fcntl(fd, F_GETFD) < 0 || fstat(fd, &st) != 0) {
        return DescriptorKind::kClosed;
    }
    if (S_ISSOCK(st.st_mode)) {
        return DescriptorKind::kSocket;
    }
    return isatty(fd) ? DescriptorKind::kTerminal : DescriptorKind::kOther;
}

}  // namespace parcelon::platform
