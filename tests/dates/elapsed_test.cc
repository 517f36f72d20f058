/*
 * Checks that the time between two clock texts comes out as hours, minutes and seconds, wrapping
 * at midnight and ignoring which separators are used.
 */
#include "dates/elapsed.h"

#include <gtest/gtest.h>

namespace parcelon::dates {
namespace {

TEST(Elapsed, TimeBetweenTwoReadingsOfTheDay) {
    struct Case {
        const char* start;
        const char* now;
        const char* expected;
    };
    // 99:99:99 counts as 362439 seconds; taking off four whole days of 86400 leaves 16839, which
    // is 04:40:39. Empty texts count as zero, and the result is still written out in full.
    const Case cases[] = {
        {"10:00:00", "11:30:15", "01:30:15"},
        {"10:00:00", "10:00:00", "00:00:00"},
        {"00:00:00", "23:59:59", "23:59:59"},
        {"09:59:59", "10:00:00", "00:00:01"},
        {"10:00:00", "11:05:09", "01:05:09"},
        {"10.00.00", "11x30y15", "01:30:15"},
        // Past midnight: the time actually spent, modulo one day.
        {"23:59:59", "00:00:00", "00:00:01"},
        {"22:00:00", "01:30:00", "03:30:00"},
        {"00:00:01", "00:00:00", "23:59:59"},
        // Not clock texts: still eight well-formed characters.
        {"00:00:00", "99:99:99", "04:40:39"},
        {"", "", "00:00:00"},
    };
    for (const Case& c : cases) {
        std::string result = "junk";
        ELAPSED(c.start, c.now, result);
        EXPECT_EQ(result, c.expected) << c.start << " to " << c.now;
    }
}

}  // namespace
}  // namespace parcelon::dates
