#include "platform/clock/posix_waiter.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdint>

#include "platform/clock/posix_signals.h"

namespace parcelon::platform {

namespace {

// Milliseconds until just after the wall clock's next whole second.
int ms_to_next_second() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    long ms = (1'000'000'000L - now.tv_nsec + 999'999L) / 1'000'000L;
    return static_cast<int>(ms) + 1;
}

}  // namespace

PosixWaiter::PosixWaiter(PosixKeyboard& keyboard, Line& line)
    : keyboard_(keyboard), line_(line) {
    install_signal_handlers();
    terminations_at_start_ = termination_signals();
    hang_ups_at_start_ = hang_up_signals();
    interrupts_at_start_ = interrupt_signals();
}

bool PosixWaiter::sysop_interrupt() const {
    return interrupt_signals() != interrupts_at_start_;
}

bool PosixWaiter::termination_requested() const {
    if (termination_signals() != terminations_at_start_) {
        return true;
    }
    return !line_.is_open() && hang_up_signals() != hang_ups_at_start_;
}

void PosixWaiter::wait_for_input() {
    wait(ms_to_next_second());
}

void PosixWaiter::wait_at_most(std::chrono::milliseconds most) {
    wait(static_cast<int>(std::clamp<int64_t>(most.count(), 0, ms_to_next_second())));
}

void PosixWaiter::wait(int most_ms) {
    // Bytes already taken from the kernel would not wake poll().
    if (keyboard_.has_buffered() || line_.has_buffered() || termination_requested()) {
        return;
    }
    pollfd fds[4];
    nfds_t count = 0;
    for (int fd : {keyboard_.wait_fd(), line_.wait_fd(), signal_wake_fd()}) {
        if (fd >= 0) {
            fds[count++] = pollfd{fd, POLLIN, 0};
        }
    }
    // The line's stall time counts while its output waits: the wait looks again at least once
    // a second.
    const int output_fd = line_.output_fd();
    if (output_fd >= 0) {
        fds[count++] = pollfd{output_fd, POLLOUT, 0};
    }
    // A hang-up or error on a descriptor also ends the wait (revents); the keyboard and the
    // line stop offering their descriptor once they have seen that, so it cannot repeat.
    poll(fds, count, most_ms);
    drain_signal_wake_fd();
    line_.continue_output();
}

}  // namespace parcelon::platform
