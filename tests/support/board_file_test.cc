#include "support/board_file.h"

#include <gtest/gtest.h>

#include <string>

namespace parcelon::support {
namespace {

TEST(BoardFileName, AcceptsPlainNamesOnly) {
    struct Case {
        std::string name;
        bool accepted;
    };
    const Case cases[] = {
        {"a.zip", true},
        {"BUDGET.ZIP", true},
        {"ABCDEFGH.ZIP", true},    // 12 characters
        {"ABCDEFGHI.ZIP", false},  // 13
        {"x", true},
        {"README", true},
        {".profile", true},
        {"a..b", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../x", false},
        {"a/b", false},
        {"/etc", false},
        {"a\\b", false},
        {"c:x", false},
        {"a b", false},
        {" a", false},
        {"x\t", false},
        {"x\n", false},
        {std::string("a\0b", 3), false},
        {"a\x7f", false},
        // Printable ASCII only: a byte above 126 could reach a terminal as a control when the
        // name is shown, and DOS kept these characters out of names.
        {"a\x81.zip", false},
        {"A\x9b" "2J.T", false},
        {"\xe9t\xe9.txt", false},
        {"a\xff", false},
        {"~!@#$%^&", true},
        {"()+,;=[]", true},
        {"{}'`", true},
        {"a*.zip", false},
        {"a?.zip", false},
        {"a\"b", false},
        {"a<b", false},
        {"a>b", false},
        {"a|b", false},
        // The message base and the protocol batch files, in any letter case.
        {"messages.dat", false},
        {"MESSAGES.NDX", false},
        {"Messages.Cnt", false},
        {"TEMP.NDX", false},
        {"temp.dat", false},
        {"TEMP", true},
        {"MESSAGES", true},
        {"TEMPO.DAT", true},
        {"zmodem-d.bat", false},
        {"XMODEM-U.BAT", false},
        {"YMODEM-D.BAT", false},
        {"ZMODEM-X.BAT", true},
        {"AMODEM-D.BAT", true},
        {"Ymodem-u.Bat", false},
        {"XMODEM-D.BA", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_board_file_name(c.name), c.accepted) << '"' << c.name << '"';
    }
}

}  // namespace
}  // namespace parcelon::support
