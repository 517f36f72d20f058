/*
 * Makes sure a message is still the one shown before it is acted on. check_live() compares under a
 * lock its caller holds; confirm_live() and mark_live() take that lock exclusively and call it.
 * mark_live() keeps it through the write, so no other holder can change the header in between.
 */
#include <string>

#include "msgbase/bounds.h"
#include "msgbase/msgbase.h"
#include "platform/files/files.h"

namespace parcelon::msgbase {

int check_live(const platform::BinaryFile& data, int64_t position, const MSGHEADER& shown,
               const platform::FileLock& held) {
    int result = check_still_live(data, held);
    if (result == kReplaced) {
        return kGone;
    }
    if (result != kOk) {
        return result;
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
    // Packing pads both sides to the stored widths, so trailing blanks in a field make no
    // difference.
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
    // Set only after the check, so a message found gone leaves the caller's header as it was.
    header.STATUS = status;
    return WRITEHEADER(data, position, header, lock);
}

}  // namespace parcelon::msgbase
