#include "platform/clock/posix_clock.h"

#include <time.h>

#include <cerrno>
#include <cstdio>

#include "platform/clock/posix_signals.h"

namespace parcelon::platform {

namespace {

// The same clock the input wait times its wake-ups by: time() reads a copy that is only
// brought up to date at the kernel's tick, so just after a change of second it can still give
// the old one, and the status clock would stand still for a whole second.
tm local_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    time_t seconds = now.tv_sec;
    tm local{};
    localtime_r(&seconds, &local);
    return local;
}

}  // namespace

PosixClock::PosixClock() : terminations_at_start_(termination_signals()) {}

std::string PosixClock::time_of_day() {
    tm now = local_now();
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.tm_hour, now.tm_min,
                  now.tm_sec > 59 ? 59 : now.tm_sec);
    return text;
}

std::string PosixClock::date() {
    // A purge asks for every message it keeps; within one second of the clock the answer is
    // the same, and the time zone conversion is what costs.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec == date_second_ && !date_.empty()) {
        return date_;
    }
    time_t seconds = now.tv_sec;
    tm local{};
    localtime_r(&seconds, &local);
    char text[48];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                  local.tm_year + 1900);
    date_second_ = now.tv_sec;
    date_ = text;
    return date_;
}

void PosixClock::sleep_seconds(int seconds) {
    // A request that came before the pause (while a protocol program ran) cuts it as well.
    if (seconds <= 0 || termination_signals() != terminations_at_start_) {
        return;
    }
    timespec left{seconds, 0};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        if (termination_signals() != terminations_at_start_) {
            return;
        }
    }
}

int64_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

int64_t PosixClock::steady_ms() {
    return monotonic_ms();
}

void PosixClock::nap_ms(int ms) {
    if (ms <= 0) {
        return;
    }
    const timespec nap{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000};
    nanosleep(&nap, nullptr);
}

}  // namespace parcelon::platform
