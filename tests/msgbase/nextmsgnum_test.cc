/*
 * Checks how NEXTMSGNUM counts up the number kept as text in the counter file, and what it leaves
 * there when it refuses. Each case writes a counter, asks once for a number and compares result,
 * number and file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base_dir.h"
#include "msgbase/msgbase.h"

namespace parcelon::msgbase::testing {
namespace {

using NextNumberTest = BaseDir;

TEST_F(NextNumberTest, MissingCounterIsCreatedAsOne) {
    int number = 0;
    EXPECT_EQ(NEXTMSGNUM("MESSAGES.CNT", number), kOk);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(read_file("MESSAGES.CNT"), "1      ");
}

TEST_F(NextNumberTest, CounterUpdatesWriteOnlyTheDigits) {
    struct Case {
        std::string before;
        int result;
        int number;  // 0: not given out
        std::string after;
    };
    // Only as many bytes as the new number has digits are overwritten: 100 over "99xyzzy" also
    // takes the x. "12" is not padded to seven, and a refused counter stays as it was.
    const std::vector<Case> cases = {
        {"", kOk, 1, "1      "},
        {"1      ", kOk, 2, "2      "},
        {"9      ", kOk, 10, "10     "},
        {"99xyzzy", kOk, 100, "100yzzy"},  // bytes after the digits are left alone
        {"12", kOk, 13, "13"},
        {"abc    ", kOk, 1, "1bc    "},  // a non-numeric counter counts as 0
        {"32766  ", kOk, 32767, "32767  "},
        {"32767  ", kBaseFull, 0, "32767  "},
        {"9E9    ", kBaseFull, 0, "9E9    "},
        {"-5     ", kDamaged, 0, "-5     "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("counter \"" + c.before + "\"");
        write_file("MESSAGES.CNT", c.before);
        int number = 0;
        EXPECT_EQ(NEXTMSGNUM("MESSAGES.CNT", number), c.result);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(read_file("MESSAGES.CNT"), c.after);
    }
}

}  // namespace
}  // namespace parcelon::msgbase::testing
