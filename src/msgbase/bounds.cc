#include "msgbase/bounds.h"

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "support/text.h"

namespace parcelon::msgbase {

int check_inside(const platform::BinaryFile& data, int64_t position, int64_t count) {
    int64_t length = 0;
    const int result = data.size(length);
    if (result != 0) {
        return result;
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
    int result = finish_rebuild(finished, notes);
    if (result == kOk) {
        result = check_limits(live_set());
    }
    if (result != kOk) {
        return result;
    }
    return data.is_named(live_set().dat) ? kOk : kReplaced;
}

int can_take_message() {
    const FileSet live = live_set();
    int result = check_limits(live);
    if (result != kOk) {
        return result;
    }
    platform::BinaryFile data;
    result = data.open_read(live.dat);
    if (result == 0) {
        int64_t length = 0;
        result = data.size(length);
        if (result != 0) {
            return result;
        }
        if (length + 1 >= kPositionLimit) {
            return kBaseFull;
        }
    } else if (result != ENOENT) {
        return result;
    }
    // As NEXTMSGNUM reads it: a missing or empty counter starts at 1.
    platform::BinaryFile counter;
    result = counter.open_read(live.cnt);
    if (result == ENOENT) {
        return kOk;
    }
    std::string stored;
    if (result == 0) {
        result = counter.read_at(1, kCounterSize, stored);
    }
    if (result != 0) {
        return result;
    }
    const double next = stored.empty() ? 1 : std::nearbyint(support::read_number(stored) + 1);
    return std::isnan(next) || next > kNumberLimit ? kBaseFull : kOk;
}

}  // namespace parcelon::msgbase
