/*
 * Checks the conversions between seconds and HH:MM:SS text and from a byte count in text to whole
 * kilobytes, mostly at the edges: out-of-range numbers, short or malformed text and 32-bit limits.
 */
#include <gtest/gtest.h>

#include "support/hms2secs.h"
#include "support/secs2hms.h"
#include "support/size2kb.h"

namespace parcelon::support {
namespace {

TEST(Secs2Hms, TwoDigitsPerField) {
    struct Case {
        int32_t seconds;
        const char* text;
    };
    // The smallest value is written as a subtraction because 2147483648 does not fit an int. Its
    // magnitude modulo 360000 is 83648, which is 23:14:08.
    const Case cases[] = {
        {0, "00:00:00"},
        {59, "00:00:59"},
        {60, "00:01:00"},
        {3540, "00:59:00"},
        {3661, "01:01:01"},
        {86399, "23:59:59"},
        {359999, "99:59:59"},
        // Outside 0-359999: the magnitude modulo 100 hours.
        {360000, "00:00:00"},
        {363661, "01:01:01"},
        {-1, "00:00:01"},
        {-3661, "01:01:01"},
        {-2147483647 - 1, "23:14:08"},
        {2147483647, "23:14:07"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SECS2HMS(c.seconds), c.text) << c.seconds;
    }
}

TEST(Secs2Hms, EachCallGivesItsOwnText) {
    std::string first = SECS2HMS(1);
    std::string second = SECS2HMS(2);
    EXPECT_EQ(first, "00:00:01");
    EXPECT_EQ(second, "00:00:02");
}

TEST(Hms2Secs, ReadsFixedPositions) {
    struct Case {
        const char* text;
        int32_t seconds;
    };
    // Digits are taken by position and the separators are not checked. A lone "1" is therefore the
    // tens digit of the hours, 10 hours or 36000 seconds.
    const Case cases[] = {
        {"00:59:00", 3540},
        {"01:00:00", 3600},
        {"23:59:59", 86399},
        {"12.34.56", 45296},
        {"01:02:03 and more", 3723},
        // Short texts: missing digits count as 0.
        {"01:02", 3720},
        {"1", 36000},
        {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HMS2SECS(c.text), c.seconds) << '"' << c.text << '"';
    }
    for (int32_t seconds : {0, 1, 59, 3599, 3600, 45296, 86399, 359999}) {
        EXPECT_EQ(HMS2SECS(SECS2HMS(seconds)), seconds);
    }
}

TEST(Size2Kb, WholeKilobytesTruncatedTowardZero) {
    struct Case {
        const char* text;
        int32_t kilobytes;
    };
    // Digits are read up to the first other character, and a plus sign already stops the reading.
    // Values wrap at 32 bits: 4294968320 is 2^32 + 1024 and gives 1.
    const Case cases[] = {
        {"1023", 0},  {"1024", 1},  {"  2048", 2},           {"\t\r\n3072", 3}, {"-3000", -2},
        {"-1023", 0}, {"12AB", 0},  {"20480AB", 20},         {"", 0},           {"-", 0},
        {"+2048", 0}, {"2 048", 0}, {"4294967295", 4194303}, {"4294967296", 0}, {"4294968320", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SIZE2KB(c.text), c.kilobytes) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace parcelon::support
