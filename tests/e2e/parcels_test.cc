// What the door tells users about their parcels outside the scan itself: the count a board's
// logon script asks for, and the main menu's line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/door_harness.h"
#include "e2e/fault_board.h"

namespace parcelon::e2e {
namespace {

// The door run in the board's directory with `args`, its standard output captured.
ProgramResult run_door(const BoardDir& board, const std::string& args) {
    return run_program({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" " + args, board.path(),
                        door_binary()});
}

struct WaitingCase {
    const char* name;
    std::vector<Stored> base;
    const char* asked;  // as the logon script writes it, quoted or not
    const char* expected;
};

class WaitingTest : public ::testing::TestWithParam<WaitingCase> {};

TEST_P(WaitingTest, CountsTheLiveMessagesForTheNameAndChangesNothing) {
    BoardDir board;
    write_base(board, GetParam().base);
    const std::string before = base_bytes(board);
    const ProgramResult result = run_door(board, std::string("--waiting ") + GetParam().asked);
    ASSERT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, GetParam().expected);
    EXPECT_EQ(base_bytes(board), before);
}

const std::vector<Stored> kThreeForJohn = {{"JOHN DOE", "A.ZIP", "+", 1},
                                           {"BOB SMITH", "B.ZIP", "+", 1},
                                           {"JOHN DOE", "C.ZIP", "*", 2},
                                           {"JOHN DOE", "D.ZIP", "-", 1},
                                           {"JOHN DOE", "E.ZIP", "+", 0}};

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitingTest,
    ::testing::Values(
        WaitingCase{"NoBase", {}, "\"JOHN DOE\"", ""},
        WaitingCase{"NoneForTheName", {{"BOB SMITH", "B.ZIP", "+", 1}}, "\"JOHN DOE\"", ""},
        WaitingCase{"OnlyDelivered", {{"JOHN DOE", "D.ZIP", "-", 1}}, "\"JOHN DOE\"", ""},
        WaitingCase{"One",
                    {{"JOHN DOE", "A.ZIP", "+", 1}},
                    "\"JOHN DOE\"",
                    "You have 1 file(s) waiting in Parcelon.\n"},
        WaitingCase{"Three", kThreeForJohn, "\"JOHN DOE\"",
                    "You have 3 file(s) waiting in Parcelon.\n"},
        WaitingCase{"OtherLetterCaseAndBlanks", kThreeForJohn, "\" john   Doe \"",
                    "You have 3 file(s) waiting in Parcelon.\n"},
        WaitingCase{"NameInTwoArguments", kThreeForJohn, "john doe",
                    "You have 3 file(s) waiting in Parcelon.\n"},
        WaitingCase{"LongerNameIsAnother", kThreeForJohn, "\"JOHN DOE JR\"", ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace parcelon::e2e
