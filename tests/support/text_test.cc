/*
 * Pins down the text helpers with tables and single calls: number reading, rounding to 16 and 32
 * bits, upper case and trimming. Reading a number skips blanks, tabs and line ends even between
 * digits, stops at the first character that cannot continue the number, and gives 0 when no number
 * has begun. Rounding goes to the nearest integer first and is then clamped to the range of the
 * result type.
 */
#include "support/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace parcelon::support {
namespace {

struct NumberCase {
    const char* text;
    double expected;
};

// An exponent without digits is dropped, so "1e+" gives 1, and D works like E. After & an H means
// hexadecimal, and an O or no letter means octal: "&17" is 1 * 8 + 7 = 15, while "&18" stops at
// the 8, which is no octal digit, and gives 1.
TEST(ReadNumber, ReadsTheNumberAtTheStartOfTheText) {
    const NumberCase cases[] = {
        {"", 0},
        {"x1", 0},
        {"2", 2},
        {" 2", 2},
        {"1 2", 12},
        {"1\t2\r\n3", 123},
        {"2x", 2},
        {"12-21-1993", 12},
        {"1,000", 1},
        {"1.5", 1.5},
        {"2.25", 2.25},
        {".5", 0.5},
        {"5.", 5},
        {"1 . 5", 1.5},
        {"1.2.3", 1.2},
        {"-1", -1},
        {"- 1", -1},
        {"+3", 3},
        {"--1", 0},
        {"-", 0},
        {".", 0},
        {"1e2", 100},
        {"1E+2", 100},
        {"25e-1", 2.5},
        {"1D3", 1000},
        {"1 e 2", 100},
        {"1e", 1},
        {"1e+", 1},
        {"3ex", 3},
        {"&H1F", 31},
        {"&h1f", 31},
        {"&H 1 F", 31},
        {"&HG", 0},
        {"&", 0},
        {"&17", 15},
        {"&O17", 15},
        {"&o17", 15},
        {"&18", 1},
        {"&H1.5", 1},
        {" &H10", 16},
        {"1e-400", 0},
        {"0.000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000001",
         0},
    };
    for (const NumberCase& c : cases) {
        EXPECT_DOUBLE_EQ(read_number(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(ReadNumber, OverflowGivesInfinityWithItsSign) {
    EXPECT_EQ(read_number("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(read_number("-1e400"), -std::numeric_limits<double>::infinity());
    // Here the digits alone pass the largest double, about 1.8e308, so overflow must be caught
    // without an exponent too.
    EXPECT_EQ(read_number(std::string(400, '9')), std::numeric_limits<double>::infinity());
}

TEST(ReadNumber, StopsAtAZeroByteAndAtTheEndOfTheView) {
    // The view ends before "34": only what it holds is read.
    EXPECT_DOUBLE_EQ(read_number(std::string_view("1234", 2)), 12);
    // The explicit length 3 puts the NUL and the 8 into the string; without it the string would
    // end at the NUL and prove nothing.
    EXPECT_DOUBLE_EQ(read_number(std::string("7\0"
                                             "8",
                                             3)),
                     7);
}

// The two widths part at 32767.5: the even neighbour is 32768, which 16 bits clamp to 32767 and 32
// bits keep. NaN has no nearest integer and gives 0.
TEST(Rounding, NearestWithHalvesToEvenAndClamped) {
    struct Case {
        double value;
        int16_t as16;
        int32_t as32;
    };
    const Case cases[] = {
        {0, 0, 0},
        {1.4, 1, 1},
        {1.6, 2, 2},
        {0.5, 0, 0},
        {1.5, 2, 2},
        {2.5, 2, 2},
        {-0.5, 0, 0},
        {-1.5, -2, -2},
        {-2.5, -2, -2},
        {-2.6, -3, -3},
        {32767.4, 32767, 32767},
        {32767.5, 32767, 32768},
        {40000, 32767, 40000},
        {-32768.5, -32768, -32768},
        {-40000, -32768, -40000},
        {3e9, 32767, 2147483647},
        {-3e9, -32768, -2147483647 - 1},
        {std::numeric_limits<double>::infinity(), 32767, 2147483647},
        {-std::numeric_limits<double>::infinity(), -32768, -2147483647 - 1},
        {std::nan(""), 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(round_to_int16(c.value), c.as16) << c.value;
        EXPECT_EQ(round_to_int32(c.value), c.as32) << c.value;
    }
}

TEST(UpperCase, ChangesOnlyTheLettersAToZ) {
    EXPECT_EQ(upper_case("john smith 1-z{}"), "JOHN SMITH 1-Z{}");
    // Code page 437 letters (0x81 is u-umlaut) and NUL stay as they are.
    EXPECT_EQ(upper_case(std::string("m\x81ller\0x", 8)), std::string("M\x81LLER\0X", 8));
    // These are the direct neighbours of a to z and A to Z in ASCII, so a range that is off by one
    // would show here.
    EXPECT_EQ(upper_case("`{@["), "`{@[");
}

TEST(TrimRight, RemovesTrailingBlanksOnly) {
    EXPECT_EQ(trim_right("BUDGET.ZIP   "), "BUDGET.ZIP");
    EXPECT_EQ(trim_right("  a b  "), "  a b");
    EXPECT_EQ(trim_right("tab\t"), "tab\t");
    EXPECT_EQ(trim_right("     "), "");
    EXPECT_EQ(trim_right(""), "");
}

}  // namespace
}  // namespace parcelon::support
