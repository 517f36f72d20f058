#include "dates/dater2a.h"

#include "dates/leap_year.h"

namespace parcelon::dates {

namespace {

// Month lengths as characters: '0' to '3' stand for 28 to 31 days (code - 20).
constexpr char kLeapLengths[] = "313232332323";
constexpr char kCommonLengths[] = "303232332323";

}  // namespace

void DATER2A(int16_t& month, int16_t& day, int16_t& year, int32_t daynum) {
    int32_t rest = daynum;
    int32_t full_year = 1899;
    while (rest >= 365) {
        rest -= is_leap_year(full_year) ? 366 : 365;
        ++full_year;
    }
    if (rest < 0) {
        // Only the last day of a leap year gets here: 365 minus 366.
        month = 12;
        day = 31;
        year = static_cast<int16_t>(full_year - 1);
        return;
    }
    ++rest;
    const char* lengths = is_leap_year(full_year) ? kLeapLengths : kCommonLengths;
    int m = 1;
    while (m < 12 && lengths[m - 1] - 20 < rest) {
        rest -= lengths[m - 1] - 20;
        ++m;
    }
    month = static_cast<int16_t>(m);
    day = static_cast<int16_t>(rest);
    year = static_cast<int16_t>(full_year);
}

}  // namespace parcelon::dates
