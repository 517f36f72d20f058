#include "support/fexist.h"

#include "platform/files/files.h"

namespace parcelon::support {

int16_t FEXIST(const std::string& name) {
    // A name ends at its first zero byte.
    std::string used = name.substr(0, name.find('\0'));
    if (used.empty()) {
        return 0;
    }
    return platform::can_read_file(used) ? -1 : 0;
}

}  // namespace parcelon::support
