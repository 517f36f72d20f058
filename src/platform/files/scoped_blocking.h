// A descriptor made blocking or non-blocking for a while.
#pragma once

#include <fcntl.h>

namespace parcelon::platform {

// Sets (blocking false) or clears (blocking true) O_NONBLOCK on `fd` for as long as it lives and
// puts the flags back as they were: the file description may be shared with the board or a
// child program, which must get it back as it had it. A negative `fd` is left alone.
class ScopedBlocking {
  public:
    ScopedBlocking(int fd, bool blocking) : fd_(fd) {
        if (fd_ < 0) {
            return;
        }
        flags_ = fcntl(fd_, F_GETFL);
        const int wanted = blocking ? flags_ & ~O_NONBLOCK : flags_ | O_NONBLOCK;
        if (flags_ >= 0 && wanted != flags_) {
            changed_ = fcntl(fd_, F_SETFL, wanted) == 0;
        }
    }
    ~ScopedBlocking() {
        if (changed_) {
            fcntl(fd_, F_SETFL, flags_);
        }
    }
    ScopedBlocking(const ScopedBlocking&) = delete;
    ScopedBlocking& operator=(const ScopedBlocking&) = delete;

  private:
    int fd_;
    int flags_ = -1;
    bool changed_ = false;
};

}  // namespace parcelon::platform
