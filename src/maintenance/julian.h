#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace parcelon::maintenance {

// Julian day number of a date text mm-dd-yyyy, in decimal.
std::string JULIAN(std::string_view date);
// The same number as a number, for comparing days.
int64_t julian_day(std::string_view date);

}  // namespace parcelon::maintenance
