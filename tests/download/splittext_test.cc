/*
 * Checks that text is cut into lines at the byte E3, that two spaces are added to each line, and
 * that the number of lines is not capped.
 */
#include "download/splittext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parcelon {
namespace {

TEST(SplitText, LinesAreThePiecesBeforeEachEndMark) {
    using Lines = std::vector<std::string>;
    struct Case {
        std::string text;
        Lines lines;
    };
    // Text after the last mark is dropped, yet empty text gives one blank line. The explicit
    // lengths keep the zero byte inside the string.
    const Case cases[] = {
        {"Hello\xE3there\xE3" + std::string(116, ' '), Lines{"Hello  ", "there  "}},
        {"", Lines{"  "}},
        {"\xE3\xE3", Lines{"  ", "  "}},
        {"one\xE3trailing text without a mark", Lines{"one  "}},
        {std::string("a\0b\xE3", 4), Lines{std::string("a\0b  ", 5)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SPLITTEXT(c.text), c.lines) << c.text;
    }
}

TEST(SplitText, HasNoLineLimit) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += std::to_string(i) + "\xE3";
    }
    std::vector<std::string> lines = SPLITTEXT(text);
    ASSERT_EQ(lines.size(), 300u);
    EXPECT_EQ(lines[299], "299  ");
}

}  // namespace
}  // namespace parcelon
