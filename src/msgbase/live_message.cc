#include <cerrno>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/files.h"

namespace parcelon::msgbase {

int check_live(const platform::BinaryFile& data, int64_t position, const MSGHEADER& shown,
               const platform::FileLock& held) {
    if (!held.held() || held.mode() != platform::FileLock::Mode::kExclusive) {
        return ENOLCK;
    }
    // A purge a crash cut off after its commit has replaced the base already, in effect.
    bool finished = false;
    std::vector<std::string> notes;
    int result = finish_rebuild(finished, notes);
    if (result != kOk) {
        return result;
    }
    if (!data.is_named(live_set().dat)) {
        return kGone;
    }
    MSGHEADER now;
    result = READHEADER(data, position, now);
    if (result == kDamaged) {
        return kGone;
    }
    if (result != kOk) {
        return result;
    }
    if (now.STATUS == "-") {
        return kGone;
    }
    // Another node may have put the message on hold meanwhile; it is still the same message.
    now.STATUS = shown.STATUS;
    return now.pack() == shown.pack() ? kOk : kGone;
}

int confirm_live(const platform::BinaryFile& data, int64_t position, const MSGHEADER& shown) {
    platform::FileLock lock;
    const int result = lock_base(lock, platform::FileLock::Mode::kExclusive);
    return result != kOk ? result : check_live(data, position, shown, lock);
}

int mark_live(platform::BinaryFile& data, int64_t position, MSGHEADER& header,
              const std::string& status) {
    platform::FileLock lock;
    int result = lock_base(lock, platform::FileLock::Mode::kExclusive);
    if (result == kOk) {
        result = check_live(data, position, header, lock);
    }
    if (result != kOk) {
        return result;
    }
    header.STATUS = status;
    return WRITEHEADER(data, position, header, lock);
}

}  // namespace parcelon::msgbase
