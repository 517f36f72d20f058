/*
 * Checks the date routines in three ways: against the C++ calendar, against tables of known
 * answers, and against each other. Day numbers are the common ground: a date converted to a number
 * and back must come out the same, and moving a date by days must agree with that calendar. The
 * routines answer through reference parameters, so the tests first fill these with values that a
 * correct call must replace, or must leave alone where a refusal is expected.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "dates/calcdate.h"
#include "dates/checkdat.h"
#include "dates/datea2r.h"
#include "dates/daten2s.h"
#include "dates/dater2a.h"

namespace parcelon::dates {
namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

// The standard library's Gregorian calendar is the reference for day numbers.
year_month_day reference_date(int32_t daynum) {
    // Day 0 is 1 January 1899, so day 365 is 1 January 1900.
    return year_month_day{sys_days{year{1899} / 1 / 1} + days{daynum}};
}

// Converts the number to a date and that date back to a number. A failed ASSERT leaves only this
// helper, so the calling loop still goes on to its next day.
void expect_round_trip(int32_t daynum) {
    const year_month_day expected = reference_date(daynum);
    int16_t m = 0;
    int16_t d = 0;
    int16_t y = 0;
    DATER2A(m, d, y, daynum);
    ASSERT_EQ(m, static_cast<int>(unsigned(expected.month()))) << "day " << daynum;
    ASSERT_EQ(d, static_cast<int>(unsigned(expected.day()))) << "day " << daynum;
    ASSERT_EQ(y, static_cast<int>(expected.year())) << "day " << daynum;
    int32_t back = -1;
    DATEA2R(m, d, y, back);
    ASSERT_EQ(back, daynum) << m << "/" << d << "/" << y;
    // CHECKDAT refuses years before 1900 although the conversions cover 1899, so days 0 to 364
    // skip this step.
    if (y >= 1900) {
        int16_t code = 1;
        CHECKDAT(m, d, y, code);
        ASSERT_EQ(code, 0) << m << "/" << d << "/" << y;
    }
}

TEST(DayNumbers, KnownDays) {
    struct Case {
        int16_t m, d, y;
        int32_t daynum;
    };
    // Fixed numbers that do not lean on the reference calendar. 1900 runs from 365 to 729, which
    // is 365 days and so no leap year.
    const Case cases[] = {
        {1, 1, 1899, 0},      {12, 31, 1899, 364},   {1, 1, 1900, 365},
        {12, 31, 1900, 729},  {12, 31, 1904, 2190},  {12, 21, 1993, 34687},
        {2, 29, 2000, 36948}, {12, 31, 2000, 37254}, {1, 1, 2001, 37255},
    };
    for (const Case& c : cases) {
        int32_t daynum = -1;
        DATEA2R(c.m, c.d, c.y, daynum);
        EXPECT_EQ(daynum, c.daynum) << c.m << "/" << c.d << "/" << c.y;
        int16_t m = 0;
        int16_t d = 0;
        int16_t y = 0;
        DATER2A(m, d, y, c.daynum);
        EXPECT_EQ((std::to_string(m) + "/" + std::to_string(d) + "/" + std::to_string(y)),
                  (std::to_string(c.m) + "/" + std::to_string(c.d) + "/" + std::to_string(c.y)))
            << "day " << c.daynum;
    }
}

// Here year 5 means 1905, whereas DATEN2S widens the same 5 to 2005.
TEST(DayNumbers, TwoDigitYearCountsAsNineteenHundreds) {
    int32_t daynum = -1;
    DATEA2R(12, 21, 93, daynum);
    EXPECT_EQ(daynum, 34687);
    DATEA2R(1, 1, 5, daynum);
    int32_t full = -1;
    DATEA2R(1, 1, 1905, full);
    EXPECT_EQ(daynum, full);
}

TEST(DayNumbers, ConversionsAreExactInversesFrom1899On) {
    // Every day for two centuries, then a stride through the rest of the four-digit years.
    for (int32_t n = 0; n <= 80'000; ++n) {
        expect_round_trip(n);
    }
    // 997 shares no factor with the 146097 days of the 400-year Gregorian cycle, so the samples
    // keep shifting through months and leap years.
    for (int32_t n = 80'000; n <= 3'000'000; n += 997) {
        expect_round_trip(n);
    }
}

TEST(CheckDat, RejectsImpossibleDates) {
    struct Case {
        int16_t m, d, y;
        int16_t code;
    };
    // 29 February of year 0 is refused as it is for 1900, while 2000 would allow it.
    const Case cases[] = {
        {2, 29, 2000, 0},  {2, 29, 1900, -1}, {2, 29, 1996, 0},  {2, 29, 1994, -1},
        {4, 31, 1994, -1}, {4, 30, 1994, 0},  {13, 1, 1994, -1}, {0, 1, 1994, -1},
        {1, 0, 1994, -1},  {1, 40, 1994, -1}, {1, -1, 1994, -1}, {12, 31, 1899, -1},
        {1, 1, 1900, 0},   {12, 21, 93, 0},   {2, 29, 0, -1},    {2, 29, 96, 0},
        {1, 1, -5, -1},    {12, 31, 9999, 0},
    };
    for (const Case& c : cases) {
        // 99 is neither expected code, so a call that sets nothing fails.
        int16_t code = 99;
        CHECKDAT(c.m, c.d, c.y, code);
        EXPECT_EQ(code, c.code) << c.m << "/" << c.d << "/" << c.y;
    }
}

TEST(DateN2S, WritesTheDateInTheFormOfTheText) {
    struct Case {
        int16_t m, d, y;
        const char* text;
        const char* expected;
        int16_t widened;
    };
    // The length of the text picks the form: 8 characters take a two-digit year, 10 a four-digit
    // one, and other lengths stay as they are. The year is widened in place, 79 to 2079 but 80 to
    // 1980, even when only two digits are written.
    const Case cases[] = {
        {1, 5, 94, "xx-xx-xx", "01-05-94", 1994},
        {1, 5, 5, "xx/xx/xxxx", "01/05/2005", 2005},
        {1, 5, 79, "xx-xx-xx", "01-05-79", 2079},
        {1, 5, 80, "xx-xx-xxxx", "01-05-1980", 1980},
        {12, 31, 1993, "xx.xx.xxxx", "12.31.1993", 1993},
        {12, 31, 1993, "xx-xx-xx", "12-31-93", 1993},
        {7, 4, 100, "xx-xx-xxxx", "07-04-0100", 100},
        {1, 5, 94, "xx-xx-xxx", "xx-xx-xxx", 94},
        {1, 5, 94, "", "", 94},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        int16_t y = c.y;
        DATEN2S(c.m, c.d, y, text, "06-15-2024");
        EXPECT_EQ(text, c.expected) << c.m << "/" << c.d << "/" << c.y << " into " << c.text;
        EXPECT_EQ(y, c.widened) << c.m << "/" << c.d << "/" << c.y;
    }
}

TEST(DateN2S, AllZeroTakesTodayInTheTextsOwnFormAndSeparator) {
    int16_t y = 0;
    std::string long_text = "xx/xx/xxxx";
    DATEN2S(0, 0, y, long_text, "06-15-2024");
    EXPECT_EQ(long_text, "06/15/2024");
    std::string short_text = "xx.xx.xx";
    DATEN2S(0, 0, y, short_text, "06-15-2024");
    EXPECT_EQ(short_text, "06.15.24");
    // The year must stay 0 after today's date is used; otherwise the second call above would no
    // longer get an all-zero date.
    EXPECT_EQ(y, 0);
}

TEST(CalcDate, MovesADateByDays) {
    struct Case {
        const char* date;
        int32_t days;
        int16_t direction;
        const char* expected;
    };
    // Direction 0 adds the days and 1 or -1 subtracts them, so -10 with direction 0 goes back. The
    // result keeps the length and separators of the input. 01-05-1900 is day 369, and 369 days
    // back reaches day 0, the earliest date there is.
    const Case cases[] = {
        {"12-21-1993", 28, 0, "01-18-1994"},  {"02-01-2000", 28, 0, "02-29-2000"},
        {"02-01-1900", 28, 0, "03-01-1900"},  {"01-15-1994", 30, 1, "12-16-1993"},
        {"12-21-93", 28, 0, "01-18-94"},      {"12/21/1993", 28, 0, "01/18/1994"},
        {"01-05-1900", 369, 1, "01-01-1899"}, {"12-31-1999", 1, 0, "01-01-2000"},
        {"03-01-2000", 1, -1, "02-29-2000"},  {"06-15-2024", 0, 0, "06-15-2024"},
        {"01-01-1994", -10, 0, "12-22-1993"}, {"12-31-99", 1, 0, "01-01-00"},
        {" 1- 5-1994", 1, 0, "01-06-1994"},
    };
    for (const Case& c : cases) {
        std::string result = "unchanged";
        int16_t code = 99;
        CALCDATE(c.date, c.days, c.direction, result, code);
        EXPECT_EQ(code, 0) << c.date;
        EXPECT_EQ(result, c.expected) << c.date << " by " << c.days;
    }
}

TEST(CalcDate, RefusalsLeaveTheResultAlone) {
    struct Case {
        const char* date;
        int32_t days;
        int16_t direction;
        int16_t code;
    };
    // Code 2 refuses the starting date, code 3 a result out of range: 370 days back from day 369
    // would be day -1. The last two rows would overflow 32 bits if added or negated without care.
    const Case cases[] = {
        {"02-30-1994", 28, 0, 2},
        {"12-31-1899", 1, 0, 2},
        {"13-01-1994", 1, 0, 2},
        {"xx-xx-xxxx", 1, 0, 2},
        {"", 1, 0, 2},
        // The day is read at the fourth character: here "-1994".
        {"1-5-1994", 1, 0, 2},
        // Other lengths cannot be written back in their own form.
        {"01-05-1994 ", 1, 0, 2},
        {"1-05-1994", 1, 0, 2},
        {"01-05-1900", 400, 1, 3},
        {"01-05-1900", 370, 1, 3},
        {"12-31-9999", 2147483647, 0, 3},
        {"01-01-1994", -2147483647 - 1, 1, 3},
    };
    for (const Case& c : cases) {
        std::string result = "unchanged";
        int16_t code = 99;
        CALCDATE(c.date, c.days, c.direction, result, code);
        EXPECT_EQ(code, c.code) << c.date;
        if (c.code != 0) {
            EXPECT_EQ(result, "unchanged") << c.date;
        }
    }
}

}  // namespace
}  // namespace parcelon::dates
