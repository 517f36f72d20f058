#pragma once

#include <string>
#include <string_view>

namespace parcelon::dates {

// Time from `start` to `now` (clock texts hh:mm:ss) as hh:mm:ss; past midnight the difference
// is taken modulo 24 hours.
void ELAPSED(std::string_view start, std::string_view now, std::string& result);

}  // namespace parcelon::dates
