// The blocking wait of the input loop: poll() on the local keyboard, the caller's line, the
// line's output while some waits for it, and the signal self-pipe, never longer than until the
// clock's second changes (so the status clock ticks on time). Output a stalled line holds back
// goes on from here, so the keyboard, the clock and the signals are seen meanwhile. Nothing
// here spins: with nothing happening the door sleeps in poll().
#pragma once

#include "platform/console/posix_keyboard.h"
#include "platform/line/line.h"
#include "platform/clock/waiter.h"

namespace parcelon::platform {

class PosixWaiter : public Waiter {
  public:
    // Installs the door's signal handlers (see posix_signals.h).
    PosixWaiter(PosixKeyboard& keyboard, Line& line);
    void wait_for_input() override;
    void wait_at_most(std::chrono::milliseconds most) override;
    // SIGTERM or SIGINT; also SIGHUP while no caller's line is open (a console session or a
    // maintenance run), since the hang-up can then only be the sysop's own terminal going away.
    bool termination_requested() const override;
    bool sysop_interrupt() const override;

  private:
    void wait(int most_ms);

    PosixKeyboard& keyboard_;
    Line& line_;
    unsigned terminations_at_start_;
    unsigned hang_ups_at_start_;
    unsigned interrupts_at_start_;
};

}  // namespace parcelon::platform
