// Time of day and date, local time.
#pragma once

#include <cstdint>
#include <string>

namespace parcelon::platform {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::string time_of_day() = 0;  // "hh:mm:ss", 24-hour
    virtual std::string date() = 0;         // "mm-dd-yyyy"
    // A fixed pause of the dialogues; input typed meanwhile stays buffered.
    virtual void sleep_seconds(int seconds) = 0;
    // Milliseconds from an arbitrary start, never going back: for waits shorter than a second.
    virtual int64_t steady_ms() = 0;
    // A wait of a few milliseconds before trying again (for a lock another node holds); a
    // signal may cut it short.
    virtual void nap_ms(int ms) = 0;
};

}  // namespace parcelon::platform
