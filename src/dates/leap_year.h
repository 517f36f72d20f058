// The Gregorian calendar's leap years, for the day numbers both ways (DATEA2R, DATER2A).
#pragma once

#include <cstdint>

namespace parcelon::dates {

inline bool is_leap_year(int32_t year) {
    return (year % 4 == 0 && year % 100 > 0) || year % 400 == 0;
}

}  // namespace parcelon::dates
