/*
 * Checks which argument lists get the usage or version text as an answer, and that the usage text
 * suits a plain terminal. The expected answers come from usage_text and version_text themselves,
 * so the first test is about the choice of text and not its wording.
 */
#include "app/usage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace parcelon {
namespace {

constexpr const char* kDocDir = "/opt/door/share/doc/parcelon";

TEST(UsageTest, OnlyAWholeHelpOrVersionLineIsAnsweredHere) {
    struct Case {
        std::vector<std::string> args;
        std::string answer;  // empty: the line goes to the start-up as before
    };
    const std::string usage = usage_text(kDocDir);
    const std::string version = version_text();
    const Case cases[] = {
        {{"--help"}, usage},
        {{"--version"}, version},
        {{}, ""},
        {{"LOCAL"}, ""},
        {{"UPDATE"}, ""},
        {{"--HELP"}, ""},
        {{"-h"}, ""},
        {{"--help", "RBBS"}, ""},
        {{"DORINFO1.DEF", "--version"}, ""},
        {{"--version", "--help"}, ""},
        {{" --help"}, ""},
    };
    for (const Case& c : cases) {
        // Brackets keep the arguments apart in a failure message: {"--help", "RBBS"} prints as
        // [--help][RBBS], and the blank in " --help" stays visible.
        std::string joined;
        for (const std::string& arg : c.args) {
            joined += "[" + arg + "]";
        }
        std::optional<std::string> answer = information_asked(c.args, kDocDir);
        EXPECT_EQ(answer.value_or(""), c.answer) << joined;
    }
}

TEST(UsageTest, UsageFitsA79ColumnTerminalAndNamesTheDocuments) {
    const std::string usage = usage_text(kDocDir);
    // Stops the test here on an empty text, because back() on an empty string is undefined.
    ASSERT_FALSE(usage.empty());
    EXPECT_EQ(usage.back(), '\n');
    EXPECT_NE(usage.find(std::string(kDocDir) + "\n"), std::string::npos);
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);) {
        // getline has removed the "\n", and size() counts bytes, so a character of several bytes
        // would use up more than one of the 79.
        EXPECT_LE(line.size(), 79u) << line;
        // No tab, and no other control byte a terminal could act on.
        EXPECT_TRUE(std::none_of(line.begin(), line.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 32; }))
            << line;
    }
}

}  // namespace
}  // namespace parcelon
