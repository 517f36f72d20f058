/*
 * Takes the record lock on kLockName and turns EWOULDBLOCK into kBusy, so callers can tell a busy
 * base from other failures.
 */
#include <cerrno>
#include <chrono>
#include <functional>

#include "msgbase/msgbase.h"
#include "platform/files/files.h"

namespace parcelon::msgbase {

int lock_base(platform::FileLock& lock, platform::FileLock::Mode mode,
              std::chrono::milliseconds patience, const std::function<void()>& on_wait) {
    const int result = lock.take(kLockName, mode, patience, on_wait);
    return result == EWOULDBLOCK ? kBusy : result;
}

}  // namespace parcelon::msgbase
