// The purge's kill-date rule: which new and held messages stay, by the Julian day numbers of
// their kill dates and of today.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/clock/clock.h"

namespace parcelon::maintenance {

// The day numbers of the date texts one purge has met: a base holds few kill dates, often the
// same for messages one after another, and today's date, read anew for every message, changes
// at most once.
class DayNumbers {
  public:
    DayNumbers();
    // Today's, by the clock's date as it is now.
    int64_t today(platform::Clock& clock);
    int64_t of(std::string_view date);

  private:
    std::unordered_map<std::string, int64_t> numbers_;
    // The last texts asked for, and their numbers; at first the empty text's.
    std::string today_text_;
    int64_t today_;
    std::string last_text_;
    int64_t last_;
};

// A new ("+") or held ("*") message stays until its kill date; on that day, and for every other
// status, it goes.
bool stays(platform::Clock& clock, DayNumbers& days, std::string_view status,
           std::string_view killdate);

}  // namespace parcelon::maintenance
