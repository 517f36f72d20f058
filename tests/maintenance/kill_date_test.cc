#include "maintenance/kill_date.h"

#include <gtest/gtest.h>

#include <string>

#include "maintenance/julian.h"
#include "platform/fake_platform.h"

namespace parcelon::maintenance {
namespace {

// The numbers are JULIAN's for every text, asked in any order and again, the empty text and a
// clock's date among them.
TEST(DayNumbers, TheNumbersAreJuliansWhateverWasAskedBefore) {
    DayNumbers days;
    testing::FakeClock clock;
    for (const char* text : {"", "01-17-1994", "", "12-31-1999", "12-31-1999", "01-17-1994",
                             "            ", ""}) {
        SCOPED_TRACE(std::string("\"") + text + "\"");
        EXPECT_EQ(days.of(text), julian_day(text));
        clock.today = text;
        EXPECT_EQ(days.today(clock), julian_day(text));
    }
}

}  // namespace
}  // namespace parcelon::maintenance
