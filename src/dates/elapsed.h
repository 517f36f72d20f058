#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace parcelon::dates {

inline constexpr int32_t kSecondsPerDay = 24 * 3600;

// Seconds of the clock from `since` to `now`, each a second of the day (HMS2SECS); past
// midnight the difference is taken modulo a day, so a wait across it counts on.
int32_t seconds_between(int32_t since, int32_t now);

// Time from `start` to `now` (clock texts hh:mm:ss) as hh:mm:ss; past midnight the difference
// is taken modulo 24 hours.
void ELAPSED(std::string_view start, std::string_view now, std::string& result);

}  // namespace parcelon::dates
