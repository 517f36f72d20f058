/*
 * Runs the message editor against a scripted caller and checks what it sends to the screen, what
 * reaches the message base and what is left on disk. The fixture gives each test a board directory
 * holding budget.zip and a fake door. A test first queues its answers with types(), because edit()
 * runs the editor to its end on them, and then reads the stored messages and the text shown. A
 * blank line ends the writing, a letter answers the question, and a last empty answer after S gets
 * past the pause that follows saving.
 */
#include "upload/editmsg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/fake_platform.h"
#include "upload/board_dir.h"

namespace parcelon {
namespace {

using testing::BoardDir;
using testing::FakeDoor;
using testing::occurrences;
using testing::posted_messages;
using testing::write_file;

const std::string kEnd(1, msgbase::kLineEnd);
const std::string kQuestion = "Would you Like to [A]bort, [R]estart or [S]ave : ";
const std::string kHeading =
    "      < Start writing you message. Leave a BLANK line to End. 15 Lines Max >";

class EditMsg : public ::testing::Test {
  protected:
    // The members are constructed before this body runs, although they are declared further down,
    // so the file lands in the test's own board directory.
    EditMsg() { write_file("budget.zip", "payload"); }

    void types(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            fd.fake.caller_types(line);
        }
    }
    void edit() { EDITMSG(fd.door, "jane doe", "Budget", "budget.zip", posted); }
    std::string shown() const { return testing::strip_ansi(fd.fake.line.sent); }

    BoardDir dir;
    FakeDoor fd;
    bool posted = false;
};

TEST_F(EditMsg, LongLineWrapsOntoTheNextNumberedLine) {
    const std::string first = std::string(59, 'a');
    types({first + " bbbbbbcc", "", "S", ""});  // 66 characters before the first c
    edit();

    const auto messages = posted_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, first + kEnd + "bbbbbbcc" + kEnd);
    EXPECT_NE(shown().find("02] bbbbbbcc\r\n03] \r\n"), std::string::npos) << shown();
    EXPECT_EQ(fd.door.SESSION.WRAPMODE, 0);
    EXPECT_EQ(fd.door.SESSION.WRAPCARRY, "");
}

TEST_F(EditMsg, LineWithoutBlanksIsCutTo72) {
    // With no blank to break at, nothing is carried: of 80 characters the 72 q's are kept and the
    // eight R's are lost.
    types({std::string(72, 'q') + "RRRRRRRR", "", "s", ""});
    edit();

    const auto messages = posted_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, std::string(72, 'q') + kEnd);
}

TEST_F(EditMsg, FifteenLinesEndTheWritingAndACarriedWordIsDropped) {
    std::vector<std::string> lines;
    std::string expected;
    for (int n = 1; n <= 14; ++n) {
        lines.push_back("line " + std::to_string(n));
        expected += "line " + std::to_string(n) + kEnd;
    }
    // Enter on a fifteenth line of 66 characters wraps it; the carried word would start a
    // sixteenth line.
    lines.push_back(std::string(60, 'z') + " carri");
    expected += std::string(60, 'z') + kEnd;
    types(lines);
    // No blank line is queued before S, since the fifteenth line ends the writing by itself. Were
    // a sixteenth line opened, S would become its text.
    types({"S", ""});
    edit();

    const auto messages = posted_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, expected);
    EXPECT_NE(shown().find("15] "), std::string::npos);
    EXPECT_EQ(shown().find("16] "), std::string::npos);
    EXPECT_EQ(occurrences(shown(), kQuestion), 1);
    // The wrap state is kept in the session, which outlasts the editor, so the dropped word must
    // be cleared from it as well.
    EXPECT_EQ(fd.door.SESSION.WRAPMODE, 0);
    EXPECT_EQ(fd.door.SESSION.WRAPCARRY, "");
}

TEST_F(EditMsg, RestartDiscardsTheFirstAttempt) {
    types({"first try", "", "R", "second try", "", "S", ""});
    edit();

    const auto messages = posted_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "second try" + kEnd);
    EXPECT_EQ(occurrences(shown(), kHeading), 2);
    EXPECT_NE(shown().find("R" + std::string("\r\n\r\n") + kHeading + "\r\n\r\n01] second try"),
              std::string::npos)
        << shown();
    EXPECT_EQ(testing::read_file("budget.zip"), "payload");
}

// The editor posts nothing and touches no file; the upload that took the file in removes it
// (see the upload tests).
TEST_F(EditMsg, AbortPostsNothingAndLeavesTheFileToTheUpload) {
    const auto before = testing::listing();
    // Abort returns without a pause, so no empty answer follows the letter.
    types({"some words", "", "a"});
    edit();

    EXPECT_EQ(testing::listing(), before);  // no base files either
    EXPECT_EQ(testing::read_file("budget.zip"), "payload");
    EXPECT_EQ(occurrences(shown(), kQuestion), 1);
}

TEST_F(EditMsg, AbortWhenTheFileIsAlreadyGoneSaysNothing) {
    std::filesystem::remove("budget.zip");
    types({"", "A"});
    edit();
    EXPECT_TRUE(testing::listing().empty());
    EXPECT_TRUE(shown().ends_with(kQuestion + "A")) << shown();
}

// Abort deletes only a plain board file, never a file of the base, a batch file or a path.
TEST_F(EditMsg, AbortDeletesNoFileOutsideTheBoardFiles) {
    std::filesystem::create_directory("sub");
    for (const char* name : {"MESSAGES.DAT", "ZMODEM-D.BAT", "sub/keep.zip"}) {
        SCOPED_TRACE(name);
        write_file(name, "keep");
        types({"", "A"});
        EDITMSG(fd.door, "jane doe", "Budget", name, posted);
        EXPECT_TRUE(std::filesystem::exists(name));
    }
    EXPECT_EQ(testing::read_file("sub/keep.zip"), "keep");
    EXPECT_EQ(testing::read_file("MESSAGES.DAT"), "keep");
}

TEST_F(EditMsg, OnlyAOneLetterAnswerCounts) {
    // Save, X and the empty answer each bring the question back, and s settles it: four questions
    // in all.
    types({"hello", "", "Save", "X", "", "s", ""});
    edit();

    EXPECT_EQ(occurrences(shown(), kQuestion), 4);
    const auto messages = posted_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "hello" + kEnd);
    EXPECT_EQ(messages[0].header.FILENAME, "BUDGET.ZIP  ");
}

}  // namespace
}  // namespace parcelon
