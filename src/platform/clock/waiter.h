// Blocking wait of the input loop.
#pragma once

#include <chrono>

namespace parcelon::platform {

class Waiter {
  public:
    virtual ~Waiter() = default;
    // Blocks until a key is typed, a byte arrives on the line, the line hangs up, a
    // termination signal arrives, or the clock second changes - whichever comes first.
    virtual void wait_for_input() = 0;
    // The same, but also returning once `most` has passed.
    virtual void wait_at_most(std::chrono::milliseconds /*most*/) { wait_for_input(); }
    // True once SIGTERM or SIGINT asked the door to end.
    virtual bool termination_requested() const = 0;
    // True when that request is the sysop's interrupt key (SIGINT: Ctrl-C at the terminal the
    // door was started from), which ends the session as the sysop's hang-up does.
    virtual bool sysop_interrupt() const { return false; }
};

}  // namespace parcelon::platform
