#include "msgbase/bounds.h"

#include <cerrno>
#include <string>
#include <vector>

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

int check_still_live(const platform::BinaryFile& data, const platform::FileLock& held) {
    if (!held.held() || held.mode() != platform::FileLock::Mode::kExclusive) {
        return ENOLCK;
    }
    // Under the lock no purge can be half way: one cut off by a crash is finished first, and
    // then the data file is either still the live one or already gone from under its name.
    bool finished = false;
    std::vector<std::string> notes;
    const int result = finish_rebuild(finished, notes);
    if (result != kOk) {
        return result;
    }
    return data.is_named(live_set().dat) ? kOk : kReplaced;
}

}  // namespace parcelon::msgbase
