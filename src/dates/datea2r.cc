#include "dates/datea2r.h"

#include "dates/leap_year.h"

namespace parcelon::dates {

namespace {

// Days of a common year before the first of each month: 30 * (month - 1) + (digit - 1).
constexpr char kMonthOffsets[] = "120112234455";

}  // namespace

void DATEA2R(int16_t month, int16_t day, int16_t year, int32_t& daynum) {
    if (month < 1 || month > 12) {
        // Every caller checks the date first; an unchecked month gets no day number rather
        // than a read outside the table.
        daynum = -1;
        return;
    }
    int32_t full_year = year < 100 ? 1900 + year : year;
    int32_t days = 30 * (month - 1) + (kMonthOffsets[month - 1] - '0' - 1) + (day - 1);
    if (is_leap_year(full_year) && month > 2) {
        ++days;
    }
    for (int32_t y = 1899; y < full_year; ++y) {
        days += is_leap_year(y) ? 366 : 365;
    }
    daynum = days;
}

}  // namespace parcelon::dates
