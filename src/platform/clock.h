// Time of day and date, local time.
#pragma once

#include <string>

namespace parcelon::platform {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::string time_of_day() = 0;  // "hh:mm:ss", 24-hour
    virtual std::string date() = 0;         // "mm-dd-yyyy"
    // A fixed pause of the dialogues; input typed meanwhile stays buffered.
    virtual void sleep_seconds(int seconds) = 0;
};

}  // namespace parcelon::platform
