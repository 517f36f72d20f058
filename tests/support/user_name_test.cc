/*
 * Names go through normal_name and are compared exactly: blanks and tabs at the ends go, an inner
 * run of them becomes one blank, a name of nothing else becomes empty, and letter case and
 * punctuation stay.
 */
#include "support/user_name.h"

#include <gtest/gtest.h>

namespace parcelon::support {
namespace {

TEST(NormalName, BlanksAtTheEndsGoAndInnerRunsBecomeOne) {
    struct Case {
        const char* name;
        const char* normal;
    } cases[] = {
        {"JOHN SMITH", "JOHN SMITH"},
        {" JOHN SMITH", "JOHN SMITH"},
        {"JOHN SMITH   ", "JOHN SMITH"},
        {"JOHN    SMITH", "JOHN SMITH"},
        {"\tJOHN \t SMITH\t", "JOHN SMITH"},
        {"  Mary  Ann   Jones ", "Mary Ann Jones"},
        {"", ""},
        {"     ", ""},
        {" \t ", ""},
        {"X", "X"},
        {"A-B  C.D", "A-B C.D"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normal_name(c.name), c.normal) << "'" << c.name << "'";
    }
}

}  // namespace
}  // namespace parcelon::support
