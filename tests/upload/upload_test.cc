#include "upload/upload.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/large_base.h"
#include "msgbase/msgbase.h"
#include "msgbase/upload_claims.h"
#include "platform/fake_platform.h"
#include "platform/file_size_limit.h"
#include "platform/files/claim_file.h"
#include "platform/files/file_identity.h"
#include "support/text.h"
#include "upload/board_dir.h"
#include "upload/upload_claim.h"

namespace parcelon {
namespace {

using testing::BoardDir;
using testing::FakeDoor;
using testing::listing;
using testing::occurrences;
using testing::posted_messages;
using testing::read_file;
using testing::write_file;

const std::string kEnd(1, msgbase::kLineEnd);

// The batch file has to exist for its protocol to be run; without it the upload fails with -254.
// Its own exit status does not count here, as the result comes from the fake runner's exit_code.
void write_batch(const std::string& name) {
    write_file(name, "#!/bin/sh\nexit 0\n");
    chmod(name.c_str(), 0755);
}

// One board directory and one door for the whole test. A test that goes through several cases on
// them has to clear what the last case left: sent text, recorded runs and sleeps, and unread
// answers. Tests whose cases post messages or leave files make a BoardDir and a FakeDoor of their
// own for each case instead.
class Upload : public ::testing::Test {
  protected:
    // The command line decides the kind of session; the default is a caller on the line, and
    // ConsoleUpload passes another one.
    explicit Upload(const std::string& cmdline = "DORINFO1.DEF RBBS") : fd(cmdline) {}

    // Answers typed at the prompts, in order.
    void answers(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            // A console session reads the sysop's keyboard and the others read the line, so the
            // same list of answers serves both.
            if (fd.door.SESSION.console()) {
                fd.fake.sysop_types(line);
            } else {
                fd.fake.caller_types(line);
            }
        }
    }
    std::string shown() const { return testing::strip_ansi(fd.sent()); }
    // ASSERT_NO_THROW returns from the function it stands in, so an exception fails the test but
    // the checks after upload() still run.
    void upload() { ASSERT_NO_THROW(UPLOAD(fd.door)); }

    // Declared before the door, so the board directory is there when the door is built and
    // outlives it.
    BoardDir dir;
    FakeDoor fd;
};

// The form does not stop at the first empty answer: the text must show all three prompts with
// their answers and then end, without a protocol menu.
TEST_F(Upload, AnEmptyAnswerEndsTheFormAfterAllThreeAreAsked) {
    struct Case {
        const char* to;
        const char* subject;
        const char* file;
    };
    write_batch("XMODEM-U.BAT");
    for (const Case& c : {Case{"", "Budget", "budget.zip"}, Case{"jane doe", "", "budget.zip"},
                          Case{"jane doe", "Budget", ""}}) {
        SCOPED_TRACE(std::string(c.to) + "|" + c.subject + "|" + c.file);
        fd.clear_sent();
        // The "1" would choose Xmodem, whose batch file exists, if the menu did come up.
        answers({c.to, c.subject, c.file, "1"});
        upload();
        const std::string text = shown();
        EXPECT_NE(text.find("From: JOHN SMITH\r\n  To: " + std::string(c.to) +
                            "\r\nSubj: " + c.subject + "\r\nFile: " + c.file + "\r\n"),
                  std::string::npos)
            << text;
        EXPECT_TRUE(text.ends_with(std::string("File: ") + c.file + "\r\n")) << text;
        // Drops the unread "1"; the next case would otherwise take it as its addressee.
        fd.fake.waiter.script.clear();
    }
    EXPECT_TRUE(fd.fake.runner.runs.empty());
    EXPECT_EQ(listing(), std::set<std::string>{"XMODEM-U.BAT"});
}

// Five answers are refused, among them the fraction 2.5 and the empty one, and the 4 ends the
// menu. That makes six menus, five warnings and five pauses of 3.
TEST_F(Upload, ProtocolMenuRefusesAnythingButOneToFour) {
    write_batch("XMODEM-U.BAT");
    answers({"jane doe", "Budget", "budget.zip", "0", "5", "2.5", "x", "", "4"});
    upload();

    const std::string text = shown();
    EXPECT_EQ(occurrences(text, "Please select a Protocol."), 6);
    EXPECT_EQ(occurrences(text, " \r\n \r\n \r\nInvalid Choice. Try Again.\r\n"), 5) << text;
    EXPECT_EQ(fd.fake.clock.sleeps, (std::vector<int>{3, 3, 3, 3, 3}));
    EXPECT_NE(text.find("1-.Xmodem\r\n2-.Ymodem\r\n3-.Zmodem\r\n4-.Abort Operation\r\n\r\n"
                        "Selection: "),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("Selection: 4 \r\n \r\n")) << text;
    EXPECT_TRUE(fd.fake.runner.runs.empty());
}

TEST_F(Upload, ProtocolFailureShowsTheCodeWithASignPosition) {
    write_batch("YMODEM-U.BAT");
    // The choice goes by the number the answer starts with, so a blank or a letter after the 2
    // does no harm.
    for (const char* choice : {"2", "2 ", "2x"}) {
        SCOPED_TRACE(choice);
        fd.clear_sent();
        // The fake keeps its records from round to round, and the checks below expect exactly one
        // run and one pause.
        fd.fake.runner.runs.clear();
        fd.fake.clock.sleeps.clear();
        fd.fake.runner.exit_code = 1;
        answers({"jane doe", "Budget", "budget.zip", choice});
        upload();

        // Choice 2 runs the board's YMODEM-U.BAT (however the path to it is spelled) with the
        // port and the speed, and nothing else.
        ASSERT_EQ(fd.fake.runner.runs.size(), 1u);
        const std::vector<std::string>& argv = fd.fake.runner.runs[0];
        ASSERT_EQ(argv.size(), 3u);
        EXPECT_TRUE(std::filesystem::equivalent(argv[0], "YMODEM-U.BAT")) << argv[0];
        EXPECT_EQ(argv[1], "1");
        EXPECT_EQ(argv[2], "2400");
        // The code is printed with a place for its sign: 1 comes out with two blanks before it,
        // and -254 in the next test with one.
        EXPECT_TRUE(
            shown().ends_with("Start your Uploading Now !\r\n \r\n \r\n"
                              "Protocol Program Returned an ErrorLevel of 1\r\n"
                              "Warning: Error Uploading! Error:  1\r\n"))
            << shown();
        EXPECT_EQ(fd.fake.clock.sleeps, std::vector<int>{3});
    }
    EXPECT_EQ(listing(), std::set<std::string>{"YMODEM-U.BAT"});
}

// A batch file that took nothing in because the sender's file came under another name says
// which in the note the door offers it: the caller is told that name (filtered: it is the
// sender's) after the warning, the log has it as the reason, and the note goes after the run.
// A batch file that writes no note leaves the warning alone.
TEST_F(Upload, FileSentUnderAnotherNameIsNamedToTheCaller) {
    write_batch("ZMODEM-U.BAT");
    struct Case {
        const char* what;
        std::string note;  // written to PARCELON_ARRIVED
        std::string told;  // the line after the warning; empty: none
        std::string reason;
    };
    const Case cases[] = {
        {"a plain name", "Other.zip\n",
         "The file sent was \"Other.zip\", not BUDGET.ZIP as named at File:. Nothing was posted.",
         "sent under another name: Other.zip"},
        {"a name with controls, its first line only",
         "A\x1b[2J\x9b"
         "1m.ZIP\nB.ZIP\n",
         "The file sent was \"A?[2J?1m.ZIP\", not BUDGET.ZIP as named at File:. Nothing was "
         "posted.",
         "sent under another name: A?[2J?1m.ZIP"},
        {"a name too long for the line", std::string(40, 'n'),
         "The file sent was \"" + std::string(32, 'n') +
             "...\", not BUDGET.ZIP as named at File:. Nothing was posted.",
         "sent under another name: " + std::string(40, 'n')},
        {"no note", "", "", "protocol exit code 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fd.clear_sent();
        fd.fake.log.lines.clear();
        fd.fake.runner.exit_code = 1;
        std::string note;
        fd.fake.runner.action = [&](const std::vector<std::string>&) {
            const char* path = std::getenv("PARCELON_ARRIVED");
            ASSERT_NE(path, nullptr);
            note = path;
            EXPECT_EQ(read_file(note), "");
            if (!c.note.empty()) {
                write_file(note, c.note);
            }
        };
        answers({"jane doe", "Budget", "budget.zip", "3"});
        upload();

        const std::string warning = "Warning: Error Uploading! Error:  1\r\n";
        EXPECT_TRUE(
            fd.fake.line.sent.ends_with(c.told.empty() ? warning : warning + c.told + "\r\n"))
            << shown();
        EXPECT_EQ(fd.fake.clock.sleeps.back(), 3);
        const auto refused = logged(fd.fake.log, "upload-refused");
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].at("reason"), c.reason);
        EXPECT_FALSE(note.empty());
        EXPECT_FALSE(std::filesystem::exists(note)) << note;
        EXPECT_TRUE(posted_messages().empty());
    }
    EXPECT_EQ(std::getenv("PARCELON_ARRIVED"), nullptr);
}

// No batch file is written here. The runner is not called at all, yet the caller sees the same two
// lines as for a program that failed, with -254 as the code.
TEST_F(Upload, MissingBatchFileIsAFailedUpload) {
    answers({"jane doe", "Budget", "budget.zip", "3"});
    upload();
    EXPECT_TRUE(fd.fake.runner.runs.empty());
    EXPECT_TRUE(
        shown().ends_with("Protocol Program Returned an ErrorLevel of -254\r\n"
                          "Warning: Error Uploading! Error: -254\r\n"))
        << shown();
    EXPECT_TRUE(listing().empty());
}

// An exit code of 0 is not enough: the file must be there under the name from the form. What the
// program stored under another name stays in the directory, as the upload does not know it for its
// own.
TEST_F(Upload, SuccessWithoutTheFilePostsNothing) {
    write_batch("ZMODEM-U.BAT");
    fd.fake.runner.action = [](const std::vector<std::string>&) { write_file("other.zip", "x"); };
    answers({"jane doe", "Budget", "budget.zip", "3", "", "hello", "", "S", ""});
    upload();

    EXPECT_EQ(fd.fake.runner.runs.size(), 1u);
    EXPECT_TRUE(
        shown().ends_with("Protocol Program Returned an ErrorLevel of 0\r\n"
                          "Warning: File Not Received. Nothing was posted.\r\n"))
        << shown();
    EXPECT_EQ(listing(), (std::set<std::string>{"ZMODEM-U.BAT", "other.zip"}));
}

// Only a plain file under the name, in any letter case, is the upload's file: a link or a
// directory a program left under another spelling is not taken, renamed or removed.
TEST(UploadArrival, EntryThatIsNoPlainFileIsNotReceived) {
    struct Case {
        const char* what;
        std::function<void()> arrive;
        std::set<std::string> left;
    };
    const Case cases[] = {
        {"a link in lower case",
         [] {
             write_file("notes.txt", "x");
             std::filesystem::create_symlink("notes.txt", "budget.zip");
         },
         {"ZMODEM-U.BAT", "budget.zip", "notes.txt"}},
        {"a directory in mixed case",
         [] { std::filesystem::create_directory("Budget.Zip"); },
         {"Budget.Zip", "ZMODEM-U.BAT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoardDir board;
        write_batch("ZMODEM-U.BAT");
        FakeDoor caller;
        caller.fake.runner.action = [&c](const std::vector<std::string>&) { c.arrive(); };
        for (const char* line : {"jane doe", "Budget", "budget.zip", "3", ""}) {
            caller.fake.caller_types(line);
        }
        ASSERT_NO_THROW(UPLOAD(caller.door));
        EXPECT_TRUE(testing::strip_ansi(caller.fake.line.sent)
                        .ends_with("Protocol Program Returned an ErrorLevel of 0\r\n"
                                   "Warning: File Not Received. Nothing was posted.\r\n"))
            << caller.fake.line.sent;
        EXPECT_EQ(listing(), c.left);
        EXPECT_TRUE(posted_messages().empty());
    }
}

TEST_F(Upload, ReceivedFileIsPostedForTheAddressee) {
    write_batch("ZMODEM-U.BAT");
    // The batch file learns the name from its environment, upper-cased as the message records
    // it; a protocol program may still store the name as the caller's side sends it. The file
    // ends up under the message's name either way: names on disk are case-sensitive.
    for (const char* stored : {"BUDGET.ZIP", "budget.zip", "Budget.Zip"}) {
        SCOPED_TRACE(stored);
        // A fresh board for each spelling; on a shared one the second round would find BUDGET.ZIP
        // taken.
        BoardDir board;
        write_batch("ZMODEM-U.BAT");
        FakeDoor caller;
        std::string exported = "(unset)";
        // Runs inside UPLOAD in place of the batch file, which is when the variable has to be set.
        // It captures exported by reference, so the string must live until UPLOAD returns.
        caller.fake.runner.action = [&exported, stored](const std::vector<std::string>&) {
            const char* value = std::getenv("PARCELON_FILE");
            exported = value ? value : "(unset)";
            write_file(stored, "x");
        };
        // After the "3" come Enter at the pause, one line of text, a blank line to end the
        // writing, S to save and Enter at the last pause.
        for (const char* line :
             {"jane doe", "Budget", "budget.zip", "3", "", "hello jane", "", "S", ""}) {
            caller.fake.caller_types(line);
        }
        ASSERT_NO_THROW(UPLOAD(caller.door));

        EXPECT_NE(testing::strip_ansi(caller.fake.line.sent)
                      .find("Protocol Program Returned an ErrorLevel of 0\r\nUpload Sucessfull!\r\n"
                            " \r\nPress < ENTER > to Continue.\r\n\r\n"),
                  std::string::npos);
        const auto messages = posted_messages();
        ASSERT_EQ(messages.size(), 1u);
        // Names and subject are blank-filled to 25 characters (8 + 17 here) and the file name to
        // 12.
        EXPECT_EQ(messages[0].header.TONAME, "JANE DOE" + std::string(17, ' '));
        EXPECT_EQ(messages[0].header.FROMNAME, "JOHN SMITH" + std::string(15, ' '));
        EXPECT_EQ(messages[0].header.SUBJECT, "Budget" + std::string(19, ' '));
        EXPECT_EQ(messages[0].header.FILENAME, "BUDGET.ZIP  ");
        EXPECT_EQ(messages[0].text, "hello jane" + kEnd);
        EXPECT_EQ(exported, "BUDGET.ZIP");
        // The whole listing is compared, so neither the spelling the program used nor the claim
        // file may remain; listing() itself leaves out the base's lock file.
        EXPECT_EQ(listing(), (std::set<std::string>{"BUDGET.ZIP", "MESSAGES.CNT", "MESSAGES.DAT",
                                                    "MESSAGES.NDX", "ZMODEM-U.BAT"}));
        EXPECT_EQ(read_file("BUDGET.ZIP"), "x");
    }
}

// The addressee is stored as names are compared: blanks at the ends dropped, inner runs made
// one. A name longer than the header's 25 characters is asked again, never cut (cut, it is
// another user's name); a name of blanks only is an empty answer and ends the form.
TEST_F(Upload, AddresseeIsStoredInItsOneFormAndNeverCut) {
    const std::string kTooLong =
        "Warning: Name Too Long. A user name has at most 25 characters. Try Again.";
    struct Case {
        const char* what;
        std::vector<std::string> to_answers;  // typed at "  To: ", in order
        const char* toname;                   // what the message stores; nullptr: nothing posted
    } cases[] = {
        {"blanks around and inside", {"  jane   doe "}, "JANE DOE"},
        {"many blanks inside count as one",
         {"JANE" + std::string(30, ' ') + "DOE"},
         "JANE DOE"},
        {"exactly 25 characters", {"MARIA-FERNANDA DE LOS SAN"}, "MARIA-FERNANDA DE LOS SAN"},
        {"too long, then a name that fits",
         {"MARIA-FERNANDA DE LOS SANTOS", "maria  fernanda"},
         "MARIA FERNANDA"},
        {"too long twice, then one that fits",
         {"MARIA-FERNANDA DE LOS SANTOS", "  MARIA   FERNANDA  DE LOS  SANTOS  ", "MFS"},
         "MFS"},
        {"blanks only", {"     "}, nullptr},
        {"too long, then blanks only", {"MARIA-FERNANDA DE LOS SANTOS", "  "}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoardDir board;
        write_batch("ZMODEM-U.BAT");
        FakeDoor caller;
        caller.fake.runner.action = [](const std::vector<std::string>&) {
            write_file("BUDGET.ZIP", "x");
        };
        std::vector<std::string> typed = c.to_answers;
        typed.insert(typed.end(), {"Budget", "budget.zip", "3", "", "hi", "", "S", ""});
        for (const std::string& line : typed) {
            caller.fake.caller_types(line);
        }
        ASSERT_NO_THROW(UPLOAD(caller.door));
        const std::string text = testing::strip_ansi(caller.fake.line.sent);
        EXPECT_EQ(occurrences(text, "  To: "), static_cast<int>(c.to_answers.size()));
        EXPECT_EQ(occurrences(text, kTooLong), static_cast<int>(c.to_answers.size()) - 1);
        const auto messages = posted_messages();
        if (c.toname == nullptr) {
            EXPECT_TRUE(messages.empty());
            EXPECT_TRUE(caller.fake.runner.runs.empty());
            continue;
        }
        ASSERT_EQ(messages.size(), 1u);
        std::string stored = c.toname;
        stored.resize(25, ' ');
        EXPECT_EQ(messages[0].header.TONAME, stored);
    }
}

// Several names on To: one message each, all naming the one file; a name twice is dropped with
// a line saying so; more names than the board allows asks To again.
TEST_F(Upload, SeveralAddresseesGetAMessageEach) {
    fd.door.settings.max_addressees = 2;
    write_batch("ZMODEM-U.BAT");
    fd.fake.runner.action = [](const std::vector<std::string>&) { write_file("BUDGET.ZIP", "x"); };
    answers({"ann, bob, cy", "jane doe, Bob Smith, JANE DOE", "Budget", "budget.zip", "3", "",
             "hi", "", "S", ""});
    upload();
    const std::string text = shown();
    EXPECT_NE(text.find("  To: ann, bob, cy\r\n"
                        "Warning: Too Many Names. At most 2 addressees. Try Again.\r\n"
                        "  To: jane doe, Bob Smith, JANE DOE\r\n"
                        "JANE DOE is named twice: one message goes to that user.\r\n"
                        "Subj: "),
              std::string::npos)
        << text;
    const auto messages = posted_messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].header.TONAME, "JANE DOE" + std::string(17, ' '));
    EXPECT_EQ(messages[1].header.TONAME, "BOB SMITH" + std::string(16, ' '));
    for (const auto& m : messages) {
        EXPECT_EQ(m.header.FILENAME, "BUDGET.ZIP  ");
        EXPECT_EQ(m.text, "hi" + kEnd);
    }
    EXPECT_EQ(listing().count("BUDGET.ZIP"), 1u);
}

// A hostile caller sends each answer in one write, with escape sequences, C1 and other control
// bytes in it: every answer ends at its CR, and only what a typist could have typed is stored.
// The drop file's name is shown through the output filter.
TEST_F(Upload, AnswersSentInOneWriteAreStoredWithoutControlBytes) {
    write_batch("ZMODEM-U.BAT");
    fd.door.SESSION.USERNAME = "JOHN\x1b[2J SMITH";  // as a drop file gave it
    fd.fake.runner.action = [](const std::vector<std::string>&) { write_file("A2J5i.T", "x"); };
    // Each string is one write from the caller. An escape sequence that starts with ESC disappears
    // whole, but of one that starts with the C1 byte \x9b only that byte goes, so "A", \x9b, "2J",
    // \x9b, "5i.T" is stored as A2J5I.T. The one string with NUL bytes is given its length, 18,
    // because it would otherwise end at the first NUL.
    for (const std::string& burst :
         {std::string("jane doe\r\n"), std::string("X\x1b]0;t\x07\x1b[2J\r\n"),
          std::string("A\x9b"
                      "2J\x9b"
                      "5i.T\r\n"),
          std::string("3\r\n"), std::string("\r\n"), std::string("\x1b]52;c;aGk=\x07hi\r\n"),
          std::string("\x1bPq\x1b\\\x1b[6n\x9b"
                      "2J\0\x07ok\r\0",
                      18),
          std::string("\r\n"), std::string("S\r\n"), std::string("\r\n")}) {
        // Queued as a raw line event, so the bytes, line end included, arrive just as written
        // above.
        fd.fake.then({testing::Event::kLine, burst});
    }
    upload();

    const auto messages = posted_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].header.TONAME, "JANE DOE" + std::string(17, ' '));
    EXPECT_EQ(messages[0].header.SUBJECT, "X" + std::string(24, ' '));
    EXPECT_EQ(messages[0].header.FILENAME, "A2J5I.T     ");
    EXPECT_EQ(messages[0].text, "hi" + kEnd + "2Jok" + kEnd);
    // Each burst answered exactly one prompt: the LF or NUL behind a CR did not count as a further
    // empty answer, which would have put later answers at the wrong prompts.
    EXPECT_TRUE(fd.fake.waiter.script.empty());
    // Looks at the raw output, not at shown(), since stripping the escape sequences would hide one
    // that got through. The ESC in the name must have become a question mark.
    EXPECT_NE(fd.fake.line.sent.find("From: JOHN?[2J SMITH\r\n"), std::string::npos);
}

// A caller who hangs up before Save leaves no file that no message names (its name would stay
// taken for good), and the log says the file went and why; one who hangs up at the pause after
// Save keeps the posted file.
TEST_F(Upload, HangUpBeforeSaveRemovesTheReceivedFile) {
    struct Case {
        const char* name;
        std::vector<std::string> answers;  // typed before the line drops
        bool posted;
    };
    const Case cases[] = {
        {"at the pause after the transfer", {"jane doe", "Budget", "budget.zip", "3"}, false},
        {"in the editor", {"jane doe", "Budget", "budget.zip", "3", "", "hello"}, false},
        {"at abort, restart or save",
         {"jane doe", "Budget", "budget.zip", "3", "", "hi", ""},
         false},
        {"at the pause after Save",
         {"jane doe", "Budget", "budget.zip", "3", "", "hi", "", "S"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoardDir board;
        write_batch("ZMODEM-U.BAT");
        FakeDoor caller;
        caller.fake.runner.action = [](const std::vector<std::string>&) {
            write_file("BUDGET.ZIP", "x");
        };
        for (const std::string& line : c.answers) {
            caller.fake.caller_types(line);
        }
        caller.fake.then({testing::Event::kHangUp, ""});
        EXPECT_THROW(UPLOAD(caller.door), SessionEnd);
        EXPECT_EQ(posted_messages().size(), c.posted ? 1u : 0u);
        EXPECT_EQ(listing().count("BUDGET.ZIP"), c.posted ? 1u : 0u);
        EXPECT_EQ(listing().count("MESSAGES.UP-BUDGET.ZIP"), 0u);  // the name is free again
        const auto removed = logged(caller.fake.log, "upload-removed");
        ASSERT_EQ(removed.size(), c.posted ? 0u : 1u);
        if (!c.posted) {
            EXPECT_EQ(removed[0].at("file"), "BUDGET.ZIP");
            EXPECT_EQ(removed[0].at("size"), "1");
            EXPECT_EQ(removed[0].at("reason"), "carrier-lost");
        }
    }
}

// The caller's time keeps counting during a transfer. Past the allowance (59 minutes here)
// and the grace, the transfer is stopped as a time-up: the session ends, what arrived goes,
// nothing is posted, and the log and the status bar say so. Within the grace it runs to its
// end (and the session ends at the next prompt, the time being up).
TEST_F(Upload, TransferPastTheAllowanceAndGraceIsStoppedAsATimeUp) {
    struct Case {
        int grace;    // PARCELON_TRANSFER_GRACE_MINUTES; -1: the default
        int seconds;  // how long the transfer ran, from the session's start
        bool stopped;
    };
    const Case cases[] = {
        {-1, (59 + 5) * 60 - 30, false},
        {-1, (59 + 5) * 60 + 30, true},
        {0, 59 * 60 + 30, true},
        {20, (59 + 15) * 60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.grace) + " " + std::to_string(c.seconds));
        BoardDir board;
        write_batch("ZMODEM-U.BAT");
        FakeDoor caller;
        if (c.grace >= 0) {
            caller.door.settings.transfer_grace_minutes = c.grace;
        }
        caller.fake.runner.action = [&](const std::vector<std::string>&) {
            write_file("BUDGET.ZIP", "part of it");
            caller.fake.clock.advance(c.seconds);
        };
        for (const char* line : {"jane doe", "Budget", "budget.zip", "3"}) {
            caller.fake.caller_types(line);
        }
        EXPECT_THROW(UPLOAD(caller.door), SessionEnd);
        EXPECT_TRUE(posted_messages().empty());
        EXPECT_EQ(listing().count("BUDGET.ZIP"), 0u);
        const auto transfers = logged(caller.fake.log, "transfer");
        ASSERT_EQ(transfers.size(), 1u);
        EXPECT_EQ(transfers[0].at("ended"), c.stopped ? "time-up" : "exit");
        const auto ends = logged(caller.fake.log, "end");
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].at("reason"), "time-up");
        const auto removed = logged(caller.fake.log, "upload-removed");
        ASSERT_EQ(removed.size(), 1u);
        EXPECT_EQ(removed[0].at("size"), "10");
        EXPECT_EQ(removed[0].at("reason"), "time-up");
        EXPECT_EQ(caller.screen_row(25).find("Transfer stopped: the caller's time is up.") !=
                      std::string::npos,
                  c.stopped)
            << caller.screen_row(25);
    }
}

// A name that cannot be a board file says what is wrong with it and File is asked again; the
// answers before it stay, and a good name then goes on with them. The field takes 12
// characters: a 13th key is not echoed.
TEST_F(Upload, NameThatIsNotAPlainBoardFileIsAskedAgain) {
    write_batch("ZMODEM-U.BAT");
    const struct {
        const char* typed;
        const char* problem;
    } cases[] = {
        {"../x", "it holds the character \"/\""},
        {"a\\b", "it holds the character \"\\\""},
        {"   ", "it is blank"},
        {"a b", "it holds a blank"},
        {"c:x.zip", "it holds the character \":\""},
        {"..", "it names a directory"},
        {"MESSAGES.DAT", "it is a name of the message base"},
        {"zmodem-u.bat", "it is a name of a protocol batch file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        fd.clear_sent();
        answers({"jane doe", "Budget", c.typed, ""});
        upload();
        EXPECT_TRUE(shown().ends_with(std::string("File: ") + c.typed +
                                      "\r\nWarning: Invalid File Name: " + c.problem +
                                      ". Try Again.\r\n\r\nFile: \r\n"))
            << shown();
        EXPECT_TRUE(fd.fake.waiter.script.empty());
    }
    EXPECT_TRUE(fd.fake.runner.runs.empty());
    EXPECT_EQ(listing(), std::set<std::string>{"ZMODEM-U.BAT"});
    EXPECT_EQ(read_file("ZMODEM-U.BAT"), "#!/bin/sh\nexit 0\n");

    fd.clear_sent();
    fd.fake.runner.action = [](const std::vector<std::string>&) {
        write_file("ABCDEFGH.ZIP", "x");
    };
    answers({"jane doe", "Budget", "a*b", "ABCDEFGH.ZIPX", "3", "", "hello", "", "S", ""});
    upload();
    EXPECT_NE(shown().find("File: ABCDEFGH.ZIP\r\n"), std::string::npos) << shown();
    const auto messages = posted_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].header.TONAME, "JANE DOE" + std::string(17, ' '));
    EXPECT_EQ(messages[0].header.SUBJECT, "Budget" + std::string(19, ' '));
    EXPECT_EQ(messages[0].header.FILENAME, "ABCDEFGH.ZIP");
}

// A base that cannot take one more message refuses at the form, before the caller sends
// anything, with the text Save would show.
TEST_F(Upload, FullBaseRefusesBeforeTheTransfer) {
    write_batch("ZMODEM-U.BAT");
    msgbase::MSGHEADER other;
    other.FILENAME = "OTHER.ZIP";
    int64_t position = 0;
    ASSERT_EQ(msgbase::APPENDMSG(msgbase::live_set(), other, "", position), 0);
    write_file("MESSAGES.CNT", "32767  ");  // no number left
    const std::set<std::string> before = listing();
    answers({"jane doe", "Budget", "budget.zip", ""});
    upload();
    EXPECT_TRUE(
        shown().ends_with("Message base error: The message base is full.\r\n\r\n"
                          "Press < ENTER > to Continue."))
        << shown();
    EXPECT_EQ(shown().find("Please select a Protocol."), std::string::npos);
    EXPECT_TRUE(fd.fake.runner.runs.empty());
    EXPECT_EQ(listing(), before);
}

// The typed name is in lower case and the file on disk in upper case: the check is made on the
// name the upload would be stored under. It comes before the menu, so no transfer is started for a
// name that cannot be used.
TEST_F(Upload, NameOfAnExistingFileIsRefused) {
    write_batch("ZMODEM-U.BAT");
    write_file("BUDGET.ZIP", "someone else's");
    fd.fake.runner.action = [](const std::vector<std::string>&) { write_file("budget.zip", "x"); };
    answers({"jane doe", "Budget", "budget.zip", "", "3", "", "hello", "", "S", ""});
    upload();

    EXPECT_TRUE(
        shown().ends_with("Warning: File Already Exists. You'll have to Restart Again."
                          "\r\n\r\nPress < ENTER > to Continue."))
        << shown();
    EXPECT_TRUE(fd.fake.runner.runs.empty());
    EXPECT_EQ(listing(), (std::set<std::string>{"BUDGET.ZIP", "ZMODEM-U.BAT"}));
    EXPECT_EQ(read_file("BUDGET.ZIP"), "someone else's");
}

// An upload that ends without its message removes the file it took in, and only that file:
// one that took its place meanwhile (here the sysop's) stays.
TEST_F(Upload, UploadWithoutAMessageRemovesOnlyTheFileItTookIn) {
    struct Case {
        const char* name;
        int exit_code;
        std::vector<std::string> after_transfer;  // typed once the protocol program has ended
        bool base_full;                           // the posting is refused
        bool replaced;  // another file stands under the name when the editor asks
        const char* logged_reason;  // of the log line that tells what became of the file
    };
    const Case cases[] = {
        {"abort in the editor", 0, {"", "hello", "", "A"}, false, false, "aborted"},
        {"posting refused", 0, {"", "hello", "", "S", ""}, true, false, "not-posted"},
        {"failed transfer", 1, {}, false, false, "refused"},
        {"abort after the file was replaced", 0, {"", "hello", "", "A"}, false, true, "aborted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoardDir board;
        write_batch("ZMODEM-U.BAT");
        if (c.base_full) {
            msgbase::MSGHEADER other;
            other.FILENAME = "OTHER.ZIP";
            int64_t position = 0;
            ASSERT_EQ(msgbase::APPENDMSG(msgbase::live_set(), other, "", position), 0);
        }
        const std::string base = read_file("MESSAGES.DAT");
        FakeDoor caller;
        caller.fake.runner.exit_code = c.exit_code;
        caller.fake.runner.action = [&](const std::vector<std::string>&) {
            write_file("BUDGET.ZIP", "received");
            if (c.base_full) {
                write_file("MESSAGES.CNT", "32767  ");  // another node took the last number
            }
        };
        bool swapped = false;
        caller.fake.waiter.on_wait = [&] {
            if (c.replaced && !swapped &&
                testing::strip_ansi(caller.fake.line.sent).ends_with("[R]estart or [S]ave : ")) {
                std::filesystem::remove("BUDGET.ZIP");
                write_file("BUDGET.ZIP", "the sysop's");
                swapped = true;
            }
        };
        for (const char* line : {"jane doe", "Budget", "budget.zip", "3"}) {
            caller.fake.caller_types(line);
        }
        for (const std::string& line : c.after_transfer) {
            caller.fake.caller_types(line);
        }
        ASSERT_NO_THROW(UPLOAD(caller.door));

        EXPECT_EQ(swapped, c.replaced);
        EXPECT_EQ(read_file("BUDGET.ZIP"), c.replaced ? "the sysop's" : "");
        EXPECT_EQ(listing().count("BUDGET.ZIP"), c.replaced ? 1u : 0u);
        EXPECT_EQ(read_file("MESSAGES.DAT"), base);
        const auto removed = logged(caller.fake.log, "upload-removed");
        const auto left = logged(caller.fake.log, "upload-not-removed");
        ASSERT_EQ(removed.size() + left.size(), 1u);
        const auto& line = c.replaced ? left.at(0) : removed.at(0);
        EXPECT_EQ(line.at("file"), "BUDGET.ZIP");
        EXPECT_EQ(line.at("reason"), c.logged_reason);
        if (c.replaced) {
            EXPECT_EQ(line.at("error"), "the file changed since it arrived");
        } else {
            EXPECT_EQ(line.at("size"), "8");
        }
    }
}

// A name stays taken while a message of the base names it, whatever its status and although
// its file may be lost (a new file would ride on the old message and be purged with it), and
// while another node's upload has claimed it.
TEST_F(Upload, NameThatAMessageOrAnotherUploadHasIsRefused) {
    struct Case {
        const char* name;
        const char* stored;  // FILENAME of a message in the base; empty: no message
        const char* status;
        bool claimed;  // another upload holds the name
    };
    const Case cases[] = {
        {"new message, file lost", "BUDGET.ZIP", "+", false},
        {"delivered message not purged yet", "BUDGET.ZIP", "-", false},
        {"message of an old base naming it in lower case", "budget.zip", "*", false},
        {"another node uploads it", "", "", true},
    };
    // None of the cases puts BUDGET.ZIP on disk, so the refusal has to come from the base or from
    // the claim. The typed Budget.zip differs in case from the stored names and still matches
    // them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoardDir board;
        write_batch("ZMODEM-U.BAT");
        if (*c.stored != '\0') {
            msgbase::MSGHEADER header;
            header.FILENAME = c.stored;
            header.STATUS = c.status;
            int64_t position = 0;
            ASSERT_EQ(msgbase::APPENDMSG(msgbase::live_set(), header, "", position), 0);
        }
        // Declared outside the if, so that the claim is still held while UPLOAD runs.
        platform::ClaimFile other_node;
        std::string left;
        if (c.claimed) {
            ASSERT_EQ(other_node.take("MESSAGES.UP-BUDGET.ZIP", left), 0);
        }
        // Taken after the claim: the refused upload must leave the other node's claim file where
        // it is.
        const std::set<std::string> before = listing();
        const std::string base = read_file("MESSAGES.DAT");
        FakeDoor caller;
        for (const char* line : {"jane doe", "Budget", "Budget.zip", "", "3", "", "hi", "", "S"}) {
            caller.fake.caller_types(line);
        }
        ASSERT_NO_THROW(UPLOAD(caller.door));
        EXPECT_TRUE(testing::strip_ansi(caller.fake.line.sent)
                        .ends_with("Warning: File Already Exists. You'll have to Restart Again."
                                   "\r\n\r\nPress < ENTER > to Continue."));
        EXPECT_TRUE(caller.fake.runner.runs.empty());
        EXPECT_EQ(listing(), before);
        EXPECT_EQ(read_file("MESSAGES.DAT"), base);
    }
}

// A claim file whose lock is free was left by an upload that died (the machine went down). It
// is taken over; the file that upload had taken in goes unless a message names it.
TEST_F(Upload, ClaimLeftByADeadUploadIsTakenOver) {
    struct Case {
        const char* name;
        bool arrived;  // the dead upload had its file
        bool posted;   // and had posted its message
    };
    const Case cases[] = {
        {"before its file arrived", false, false},
        {"after its file arrived", true, false},
        {"after its message was posted", true, true},
    };
    // If no message names the file, the new upload runs and its own file ends up under the name.
    // If one does, the name is refused without a run and the old file stays. Either way there is
    // one message at the end and the claim file is gone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoardDir board;
        write_batch("ZMODEM-U.BAT");
        // Stays empty for an upload that died before its file arrived.
        std::string recorded;
        if (c.arrived) {
            write_file("BUDGET.ZIP", "the dead upload's");
            platform::FileIdentity id;
            ASSERT_EQ(platform::identify_file("BUDGET.ZIP", id), 0);
            // The claim records which file was taken in by device, inode, size and modification
            // time, separated by blanks and ended by a newline. The values are read from the file
            // just written, so they match it.
            recorded = std::to_string(id.device) + " " + std::to_string(id.inode) + " " +
                       std::to_string(id.size) + " " + std::to_string(id.mtime_ns) + "\n";
        }
        // Written as an ordinary file with no lock on it, which is what marks its upload as dead.
        write_file("MESSAGES.UP-BUDGET.ZIP", recorded);
        if (c.posted) {
            msgbase::MSGHEADER header;
            header.FILENAME = "BUDGET.ZIP";
            int64_t position = 0;
            ASSERT_EQ(msgbase::APPENDMSG(msgbase::live_set(), header, "", position), 0);
        }
        FakeDoor caller;
        caller.fake.runner.action = [](const std::vector<std::string>&) {
            write_file("BUDGET.ZIP", "new");
        };
        for (const char* line :
             {"jane doe", "Budget", "budget.zip", "", "3", "", "hi", "", "S", ""}) {
            caller.fake.caller_types(line);
        }
        ASSERT_NO_THROW(UPLOAD(caller.door));
        EXPECT_EQ(caller.fake.runner.runs.size(), c.posted ? 0u : 1u);
        EXPECT_EQ(read_file("BUDGET.ZIP"), c.posted ? "the dead upload's" : "new");
        EXPECT_EQ(posted_messages().size(), 1u);
        EXPECT_EQ(listing().count("MESSAGES.UP-BUDGET.ZIP"), 0u);
    }
}

// The same dialogue for a sysop at the console. The file comes from a path on this machine instead
// of through a protocol program, and the result is read from the screen, as nothing goes out on a
// line.
class ConsoleUpload : public Upload {
  protected:
    ConsoleUpload() : Upload("LOCAL") {}
    std::string screen() const { return fd.screen_text(); }
};

TEST_F(ConsoleUpload, LocalFileIsCopiedInAndPosted) {
    std::filesystem::create_directory("outside");
    write_file("outside/data.bin", "local bytes");
    // The third answer is the name on the board and the fourth the path to copy from, which may
    // lead out of the board directory. There is no menu and no pause before the editor, so the
    // text follows at once.
    answers({"jane doe", "Budget", "data.bin", "outside/data.bin", "from the sysop", "", "S", ""});
    upload();

    EXPECT_EQ(listing(), (std::set<std::string>{"DATA.BIN", "MESSAGES.CNT", "MESSAGES.DAT",
                                                "MESSAGES.NDX", "outside"}));
    EXPECT_EQ(read_file("DATA.BIN"), "local bytes");
    // The source must still be there: it is copied, not moved.
    EXPECT_EQ(read_file("outside/data.bin"), "local bytes");
    const auto messages = posted_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].header.FROMNAME, "SYSOP" + std::string(20, ' '));
    EXPECT_EQ(messages[0].header.FILENAME, "DATA.BIN    ");
    EXPECT_EQ(messages[0].text, "from the sysop" + kEnd);
    EXPECT_NE(screen().find("Copying File to Current Directory...\n\nUpload Sucessfull!\n\n\n"
                            "      < Start writing"),
              std::string::npos)
        << screen();
    EXPECT_TRUE(fd.fake.runner.runs.empty());
}

// An empty path and one that leads nowhere get the same warning, and the last answer is for the
// pause after it. The directory stays empty, so no claim file is left behind either.
TEST_F(ConsoleUpload, MissingLocalFileIsReported) {
    for (const char* path : {"", "outside/none.bin"}) {
        SCOPED_TRACE(path);
        answers({"jane doe", "Budget", "data.bin", path, ""});
        upload();
        // The screen keeps no trailing blanks, so an empty answer leaves "PathName :".
        const std::string answer_row = *path ? "PathName : " + std::string(path) : "PathName :";
        EXPECT_TRUE(screen().ends_with(answer_row +
                                       "\nWarning: File Not Found. You'll have to Restart "
                                       "Again.\n\nPress < ENTER > to Continue."))
            << screen();
    }
    EXPECT_TRUE(listing().empty());
}

// At the console names that are taken are refused before anything is asked for or copied.
TEST_F(ConsoleUpload, RefusedNamesCopyNothing) {
    std::filesystem::create_directory("outside");
    std::filesystem::create_directory("FOLDER");
    write_file("outside/data.bin", "local bytes");
    write_file("DATA.BIN", "already here");
    struct Case {
        const char* name;
        const char* warning;
    };
    for (const Case& c :
         {Case{"data.bin", "Warning: File Already Exists. You'll have to Restart Again."},
          Case{"folder", "Warning: File Already Exists. You'll have to Restart Again."}}) {
        SCOPED_TRACE(c.name);
        answers({"jane doe", "Budget", c.name, "", "outside/data.bin", "hello", "", "S", ""});
        upload();
        EXPECT_TRUE(screen().ends_with(std::string("File: ") + c.name + "\n" + c.warning +
                                       "\n\nPress < ENTER > to Continue."))
            << screen();
        fd.fake.waiter.script.clear();
    }
    EXPECT_EQ(listing(), (std::set<std::string>{"DATA.BIN", "FOLDER", "outside"}));
    EXPECT_EQ(read_file("DATA.BIN"), "already here");
    EXPECT_FALSE(std::filesystem::exists("../data.bin"));
}

TEST_F(ConsoleUpload, FailedCopyIsReportedAndPostsNothing) {
    // Written before the limit is set, as its 4096 bytes would not fit under it.
    write_file("source.bin", std::string(4096, 's'));
    answers({"jane doe", "Budget", "data.bin", "source.bin", "hello", "", "S", ""});
    {
        // Stands for a full disk: no file may grow past 100 bytes, so the copy breaks off partway.
        // The inner block lifts the limit again before the checks.
        const testing::FileSizeLimit disk(100);
        upload();
    }

    EXPECT_TRUE(
        screen().ends_with("Copying File to Current Directory...\n"
                           "Warning: File Copy Error !"))
        << screen();
    EXPECT_EQ(fd.fake.clock.sleeps, std::vector<int>{4});
    // The part of DATA.BIN that was copied must be gone, or the name would stay taken by a file
    // that no message names.
    EXPECT_EQ(listing(), std::set<std::string>{"source.bin"});
    EXPECT_EQ(read_file("source.bin"), std::string(4096, 's'));
}

// Every upload that goes no further is in the log with its reason; one that is posted is there
// with its number, addressee, file and size.
TEST(UploadLog, RefusalsAndThePosting) {
    struct Case {
        const char* name;
        const char* cmdline;
        std::function<void(testing::FakePlatform&)> setup;
        std::vector<std::string> answers;
        std::string refused_file;  // empty: nothing refused; else the name as claimed
        std::string reason;
        rlim_t disk = 0;  // when not 0: the most bytes any one file may hold
    } cases[] = {
        {"not a board file name",
         "DORINFO1.DEF RBBS",
         [](testing::FakePlatform&) {},
         {"jane doe", "Budget", "../budget.zi", ""},
         "../budget.zi",
         "not a board file name: it holds the character \"/\""},
        {"the name is taken",
         "DORINFO1.DEF RBBS",
         [](testing::FakePlatform&) { write_file("BUDGET.ZIP", "mine"); },
         {"jane doe", "Budget", "budget.zip", ""},
         "budget.zip",
         "file exists"},
        {"the protocol fails",
         "DORINFO1.DEF RBBS",
         [](testing::FakePlatform& p) {
             write_batch("ZMODEM-U.BAT");
             p.runner.exit_code = 1;
         },
         {"jane doe", "Budget", "budget.zip", "3"},
         "BUDGET.ZIP",
         "protocol exit code 1"},
        {"nothing arrives",
         "DORINFO1.DEF RBBS",
         [](testing::FakePlatform&) { write_batch("ZMODEM-U.BAT"); },
         {"jane doe", "Budget", "budget.zip", "3"},
         "BUDGET.ZIP",
         "not received"},
        {"no local file",
         "LOCAL",
         [](testing::FakePlatform&) {},
         {"jane doe", "Budget", "data.bin", "none.bin", ""},
         "DATA.BIN",
         "local file not found"},
        {"the copy fails",
         "LOCAL",
         [](testing::FakePlatform&) { write_file("source.bin", std::string(4096, 's')); },
         {"jane doe", "Budget", "data.bin", "source.bin"},
         "DATA.BIN",
         "copy failed",
         100},
        {"posted",
         "DORINFO1.DEF RBBS",
         [](testing::FakePlatform& p) {
             write_batch("ZMODEM-U.BAT");
             p.runner.action = [](const std::vector<std::string>&) {
                 write_file("BUDGET.ZIP", "12345");
             };
         },
         {"jane doe", "Budget", "budget.zip", "3", "", "hello", "", "S", ""},
         "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoardDir dir;
        FakeDoor fd(c.cmdline);
        c.setup(fd.fake);
        for (const std::string& line : c.answers) {
            if (fd.door.SESSION.console()) {
                fd.fake.sysop_types(line);
            } else {
                fd.fake.caller_types(line);
            }
        }
        {
            std::optional<testing::FileSizeLimit> disk;
            if (c.disk != 0) {
                disk.emplace(c.disk);
            }
            ASSERT_NO_THROW(UPLOAD(fd.door));
        }
        const auto refused = testing::logged(fd.fake.log, "upload-refused");
        const auto postings = testing::logged(fd.fake.log, "posting");
        if (c.refused_file.empty()) {
            EXPECT_TRUE(refused.empty());
            ASSERT_EQ(postings.size(), 1u);
            EXPECT_EQ(postings[0].at("number"), "1");
            EXPECT_EQ(postings[0].at("to"), "JANE DOE");
            EXPECT_EQ(postings[0].at("file"), "BUDGET.ZIP");
            EXPECT_EQ(postings[0].at("size"), "5");
            continue;
        }
        EXPECT_TRUE(postings.empty());
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].at("file"), c.refused_file);
        EXPECT_EQ(refused[0].at("reason"), c.reason);
    }
}

}  // namespace
}  // namespace parcelon

namespace parcelon {
namespace {

// The claim's answer at scale: in a base of 30,000 messages whose files are gone, a name is
// taken when any message names it, first, last or in another letter case, or when a file has
// it; a name nothing has is claimed, and only the claim file is left while it is held.
TEST(UploadClaimAtScale, NamesOfALargeBaseAreTaken) {
    testing::BoardDir board;
    const testing::LargeBase base{30'000, testing::DiskNames::kNone, ""};
    base.write(".");
    testing::write_file("stray.zip", "the sysop's");
    struct Case {
        std::string typed;
        bool claimed;
    };
    const Case cases[] = {
        {testing::LargeBase::header_name(0), false},
        {testing::LargeBase::header_name(29'999), false},
        {"f0015000.zip", false},
        {"STRAY.ZIP", false},
        {"F0030001.ZIP", true},
        {"FREE.ZIP", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::set<std::string> before = testing::listing();
        {
            UploadClaim claim;
            const UploadClaim::Result result = claim.take(c.typed);
            EXPECT_EQ(result,
                      c.claimed ? UploadClaim::Result::kClaimed : UploadClaim::Result::kTaken);
            std::set<std::string> expected = before;
            if (c.claimed) {
                expected.insert(msgbase::claim_file_name(support::upper_case(c.typed)));
            }
            EXPECT_EQ(testing::listing(), expected);
        }
        EXPECT_EQ(testing::listing(), before);
    }
}

}  // namespace
}  // namespace parcelon
