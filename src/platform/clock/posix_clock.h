// Time of day and date from the system clock, local time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock/clock.h"

namespace parcelon::platform {

// Milliseconds of the system's monotonic clock.
int64_t monotonic_ms();

class PosixClock : public Clock {
  public:
    PosixClock();
    std::string time_of_day() override;
    std::string date() override;
    // Sleeps the whole pause through other signals; a termination request (also one that came
    // before the pause began) cuts it short so the door can end in order at once.
    void sleep_seconds(int seconds) override;
    int64_t steady_ms() override;
    void nap_ms(int ms) override;

  private:
    unsigned terminations_at_start_;
    int64_t date_second_ = 0;  // the clock second date_ was made in
    std::string date_;
};

}  // namespace parcelon::platform
