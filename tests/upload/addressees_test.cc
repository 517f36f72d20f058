/*
 * Runs a table of typed, comma-separated lists through read_addressees and checks which names
 * remain, which are dropped with a notice to the user, and which problem is reported, given the
 * sender's own name and a limit on the count.
 */
#include "upload/addressees.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parcelon {
namespace {

TEST(Addressees, NamesDroppedLinesAndProblems) {
    using Problem = Addressees::Problem;
    // Runs of blanks shrink to one and case is ignored when names are compared, so "JANE  DOE"
    // repeats "jane doe" and the first spelling stays. Repeats do not count towards the limit:
    // a,b,c,a fits 3, a,b,c,d does not. A name of 25 characters passes, one of 28 is too long.
    const struct {
        const char* typed;
        int limit;
        std::vector<std::string> names;
        std::vector<std::string> dropped;
        Problem problem;
    } cases[] = {
        {"jane doe", 5, {"jane doe"}, {}, Problem::kNone},
        {" jane  doe , BOB SMITH,ann lee ", 5, {"jane doe", "BOB SMITH", "ann lee"}, {},
         Problem::kNone},
        {"jane doe,,  ,bob", 5, {"jane doe", "bob"}, {}, Problem::kNone},
        {"", 5, {}, {}, Problem::kNone},
        {" , ", 5, {}, {}, Problem::kNone},
        {"jane doe, JANE  DOE", 5, {"jane doe"},
         {"JANE DOE is named twice: one message goes to that user."}, Problem::kNone},
        {"john smith, jane doe", 5, {"jane doe"}, {"JOHN SMITH is your own name: dropped."},
         Problem::kNone},
        {"John Smith", 5, {}, {"JOHN SMITH is your own name: dropped."}, Problem::kNone},
        {"a,b,c", 3, {"a", "b", "c"}, {}, Problem::kNone},
        {"a,b,c,d", 3, {"a", "b", "c", "d"}, {}, Problem::kTooMany},
        {"a,b,c,a", 3, {"a", "b", "c"}, {"A is named twice: one message goes to that user."},
         Problem::kNone},
        {"MARIA-FERNANDA DE LOS SAN", 1, {"MARIA-FERNANDA DE LOS SAN"}, {}, Problem::kNone},
        {"jane doe, MARIA-FERNANDA DE LOS SANTOS", 5, {"jane doe"}, {}, Problem::kTooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const Addressees got = read_addressees(c.typed, "JOHN SMITH", c.limit);
        EXPECT_EQ(got.problem, c.problem);
        // With a name that is too long, the list of names is left open; the problem and the
        // notices are still checked.
        if (c.problem != Problem::kTooLong) {
            EXPECT_EQ(got.names, c.names);
        }
        EXPECT_EQ(got.dropped, c.dropped);
    }
}

}  // namespace
}  // namespace parcelon
