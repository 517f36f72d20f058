#include "msgbase/bounds.h"

#include <cerrno>

#include "msgbase/msgbase.h"

namespace parcelon::msgbase {

int check_inside(const platform::BinaryFile& data, int64_t position, int64_t count) {
    const int64_t length = data.size();
    if (length < 0) {
        return errno;
    }
    if (position < 1 || position > length || count > length - position + 1) {
        return kDamaged;
    }
    return kOk;
}

}  // namespace parcelon::msgbase
