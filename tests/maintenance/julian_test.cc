#include "maintenance/julian.h"

#include <gtest/gtest.h>

namespace parcelon::maintenance {
namespace {

TEST(Julian, DayNumbersOfDateTexts) {
    struct Case {
        const char* date;
        const char* julian;
    };
    const Case cases[] = {
        {"12-31-1999", "2451544"},
        {"01-01-2000", "2451545"},
        {"02-29-2000", "2451604"},
        {"03-01-2000", "2451605"},
        {"10-15-1582", "2299161"},
        {"01-01-1900", "2415021"},
        {"12-21-1993", "2449343"},
        // A kill date of blanks, and pieces without a number, count as 0.
        {"          ", "1721028"},
        {"", "1721028"},
        {"xx-xx-xxxx", "1721028"},
        // Pieces read by the number-reading rule: blanks skipped, the rest cut off.
        {" 1- 1-2000", "2451545"},
        {"01-01-2000 extra", "2451545"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JULIAN(c.date), c.julian) << '"' << c.date << '"';
    }
}

TEST(Julian, ConsecutiveDaysGiveConsecutiveNumbers) {
    // Month ends of a leap year and of a common year, and a century that is not a leap year.
    EXPECT_EQ(std::stol(JULIAN("03-01-1900")) - std::stol(JULIAN("02-28-1900")), 1);
    EXPECT_EQ(std::stol(JULIAN("03-01-2024")) - std::stol(JULIAN("02-29-2024")), 1);
    EXPECT_EQ(std::stol(JULIAN("01-01-2025")) - std::stol(JULIAN("12-31-2024")), 1);
    EXPECT_EQ(std::stol(JULIAN("01-01-2025")) - std::stol(JULIAN("01-01-2024")), 366);
}

}  // namespace
}  // namespace parcelon::maintenance
