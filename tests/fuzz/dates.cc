// The date and clock texts: CHECKDAT, DATEA2R, DATER2A and CALCDATE against the standard
// library's Gregorian calendar, JULIAN against the day numbers, and the clock-text helpers
// (HMS2SECS, SECS2HMS, ELAPSED) on any text.
//
// Input: the last 16 bytes give month, day and year (16 bits each), a day number, a count of
// days and a direction; the bytes before them are the date or clock text.
#include <fuzzer/FuzzedDataProvider.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dates/calcdate.h"
#include "dates/checkdat.h"
#include "dates/datea2r.h"
#include "dates/dater2a.h"
#include "dates/elapsed.h"
#include "fuzz_support.h"
#include "maintenance/julian.h"
#include "support/hms2secs.h"
#include "support/secs2hms.h"
#include "support/text.h"

namespace {

namespace chrono = std::chrono;
using namespace parcelon;

constexpr chrono::sys_days kDayZero = chrono::year{1899} / 1 / 1;
const int32_t kLastDay = (chrono::sys_days{chrono::year{32767} / 12 / 31} - kDayZero).count();
// Julian day number of day 0, 1 January 1899.
constexpr int64_t kJulianOfDayZero = 2414656;

chrono::year_month_day date_of(int64_t daynum) {
    return chrono::year_month_day{kDayZero + chrono::days{daynum}};
}
int64_t daynum_of(chrono::year_month_day date) {
    return (chrono::sys_days{date} - kDayZero).count();
}

// A year below 100 counts as 1900 + year everywhere in the date routines.
int full_year(int year) {
    return year < 100 ? 1900 + year : year;
}

bool real_date(int month, int day, int year) {
    const int full = full_year(year);
    return full >= 1900 && month >= 1 && month <= 12 && day >= 1 && day <= 31 &&
           chrono::year_month_day(chrono::year{full}, chrono::month(month), chrono::day(day)).ok();
}

// mm<sep>dd<sep>yy or yyyy, the year cut to its last digits.
std::string date_text(chrono::year_month_day date, char separator, size_t year_width) {
    auto two = [](unsigned value) {
        return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
               static_cast<char>('0' + value % 10);
    };
    std::string year = "000" + std::to_string(static_cast<int>(date.year()));
    return two(unsigned(date.month())) + separator + two(unsigned(date.day())) + separator +
           year.substr(year.size() - year_width);
}

bool is_clock_text(const std::string& text, int hour_limit) {
    auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') {
        return false;
    }
    for (size_t i : {0, 1, 3, 4, 6, 7}) {
        if (!digit(i)) {
            return false;
        }
    }
    return (text[0] - '0') * 10 + (text[1] - '0') < hour_limit && text[3] < '6' && text[6] < '6';
}

bool is_integer_text(const std::string& text) {
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

void check_day_numbers(int16_t month, int16_t day, int16_t year, int32_t any_daynum) {
    const bool real = real_date(month, day, year);
    int16_t code = 99;
    dates::CHECKDAT(month, day, year, code);
    FUZZ_CHECK(code == (real ? 0 : -1));
    if (real) {
        int32_t daynum = -2;
        dates::DATEA2R(month, day, year, daynum);
        FUZZ_CHECK(daynum ==
                   daynum_of(chrono::year_month_day(chrono::year{full_year(year)},
                                                    chrono::month(month), chrono::day(day))));
    }

    const int32_t daynum = static_cast<int32_t>(static_cast<uint32_t>(any_daynum) %
                                                static_cast<uint32_t>(kLastDay + 1));
    int16_t m = 0;
    int16_t d = 0;
    int16_t y = 0;
    dates::DATER2A(m, d, y, daynum);
    const chrono::year_month_day expected = date_of(daynum);
    FUZZ_CHECK(m == static_cast<int>(unsigned(expected.month())));
    FUZZ_CHECK(d == static_cast<int>(unsigned(expected.day())));
    FUZZ_CHECK(y == static_cast<int>(expected.year()));
    if (y <= 9999) {
        const std::string text = date_text(expected, '-', 4);
        FUZZ_CHECK(maintenance::JULIAN(text) == std::to_string(kJulianOfDayZero + daynum));
    }
}

void check_calcdate(const std::string& text, int32_t days, int16_t direction) {
    std::string result = "untouched";
    int16_t code = 99;
    dates::CALCDATE(text, days, direction, result, code);
    if (text.size() != 8 && text.size() != 10) {
        FUZZ_CHECK(code == 2 && result == "untouched");
        return;
    }
    // The three numbers at their fixed places, each read by the number-reading rule.
    auto number_at = [&](size_t pos) {
        return support::round_to_int16(support::read_number(std::string_view(text).substr(pos)));
    };
    const int month = number_at(0);
    const int day = number_at(3);
    const int year = number_at(6);
    if (!real_date(month, day, year)) {
        FUZZ_CHECK(code == 2 && result == "untouched");
        return;
    }
    const int64_t start = daynum_of(chrono::year_month_day(chrono::year{full_year(year)},
                                                           chrono::month(month), chrono::day(day)));
    const int64_t moved = direction == 0 ? start + days : start - int64_t{days};
    if (moved < 0 || moved > kLastDay) {
        FUZZ_CHECK(code == 3 && result == "untouched");
        return;
    }
    FUZZ_CHECK(code == 0);
    FUZZ_CHECK(result == date_text(date_of(moved), text[2], text.size() - 6));
}

void check_clock_texts(const std::string& text, int32_t a, int32_t b) {
    // Any text, whatever its characters: an elapsed time is always a clock text of one day.
    std::string elapsed;
    dates::ELAPSED(text, std::string_view(text).substr(text.size() / 2), elapsed);
    FUZZ_CHECK(is_clock_text(elapsed, 24));

    // Real clock texts: SECS2HMS and HMS2SECS are inverses, and the elapsed time added to the
    // start gives the end, modulo a day.
    const std::string shown = support::SECS2HMS(a);
    FUZZ_CHECK(is_clock_text(shown, 100));
    FUZZ_CHECK(support::HMS2SECS(shown) == std::llabs(int64_t{a}) % (100 * 3600));
    const std::string start =
        support::SECS2HMS(static_cast<int32_t>(std::llabs(int64_t{a}) % 86400));
    const std::string end = support::SECS2HMS(static_cast<int32_t>(std::llabs(int64_t{b}) % 86400));
    dates::ELAPSED(start, end, elapsed);
    FUZZ_CHECK(is_clock_text(elapsed, 24));
    FUZZ_CHECK((support::HMS2SECS(start) + support::HMS2SECS(elapsed)) % 86400 ==
               support::HMS2SECS(end));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int16_t month = input.ConsumeIntegral<int16_t>();
    const int16_t day = input.ConsumeIntegral<int16_t>();
    const int16_t year = input.ConsumeIntegral<int16_t>();
    const int32_t daynum = input.ConsumeIntegral<int32_t>();
    const int32_t days = input.ConsumeIntegral<int32_t>();
    const int16_t direction = input.ConsumeIntegral<int16_t>();
    const std::string text = input.ConsumeRemainingBytesAsString();

    check_day_numbers(month, day, year, daynum);
    check_calcdate(text, days, direction);
    check_clock_texts(text, daynum, days);
    FUZZ_CHECK(is_integer_text(maintenance::JULIAN(text)));
    return 0;
}
