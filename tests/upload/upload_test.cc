#include "upload/upload.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/fake_platform.h"
#include "upload/board_dir.h"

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

void write_batch(const std::string& name) {
    write_file(name, "#!/bin/sh\nexit 0\n");
    chmod(name.c_str(), 0755);
}

class Upload : public ::testing::Test {
  protected:
    explicit Upload(const std::string& cmdline = "DORINFO1.DEF RBBS") : fd(cmdline) {}

    // Answers typed at the prompts, in order.
    void answers(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            if (fd.door.SESSION.console()) {
                fd.fake.sysop_types(line);
            } else {
                fd.fake.caller_types(line);
            }
        }
    }
    std::string shown() const { return testing::strip_ansi(fd.fake.line.sent); }
    void upload() { ASSERT_NO_THROW(UPLOAD(fd.door)); }

    BoardDir dir;
    FakeDoor fd;
};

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
        fd.fake.line.sent.clear();
        answers({c.to, c.subject, c.file, "1"});
        upload();
        const std::string text = shown();
        EXPECT_NE(text.find("From: JOHN SMITH\r\n  To: " + std::string(c.to) +
                            "\r\nSubj: " + c.subject + "\r\nFile: " + c.file + "\r\n"),
                  std::string::npos)
            << text;
        EXPECT_TRUE(text.ends_with(std::string("File: ") + c.file + "\r\n")) << text;
        fd.fake.waiter.script.clear();
    }
    EXPECT_TRUE(fd.fake.runner.runs.empty());
    EXPECT_EQ(listing(), std::set<std::string>{"XMODEM-U.BAT"});
}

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
    for (const char* choice : {"2", "2 ", "2x"}) {
        SCOPED_TRACE(choice);
        fd.fake.line.sent.clear();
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
        EXPECT_TRUE(
            shown().ends_with("Start your Uploading Now !\r\n \r\n \r\n"
                              "Protocol Program Returned an ErrorLevel of 1\r\n"
                              "Warning: Error Uploading! Error:  1\r\n"))
            << shown();
        EXPECT_EQ(fd.fake.clock.sleeps, std::vector<int>{3});
    }
    EXPECT_EQ(listing(), std::set<std::string>{"YMODEM-U.BAT"});
}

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

TEST_F(Upload, ReceivedFileIsPostedForTheAddressee) {
    write_batch("ZMODEM-U.BAT");
    // The caller's protocol stores the name in its own letter case. The batch file learns the
    // name on the form from its environment.
    std::string exported = "(unset)";
    fd.fake.runner.action = [&exported](const std::vector<std::string>&) {
        const char* value = std::getenv("PARCELON_FILE");
        exported = value ? value : "(unset)";
        write_file("BUDGET.ZIP", "x");
    };
    answers({"jane doe", "Budget", "budget.zip", "3", "", "hello jane", "", "S", ""});
    upload();

    EXPECT_NE(shown().find("Protocol Program Returned an ErrorLevel of 0\r\nUpload Sucessfull!\r\n"
                           " \r\nPress < ENTER > to Continue.\r\n\r\n"),
              std::string::npos)
        << shown();
    const auto messages = posted_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].header.TONAME, "JANE DOE" + std::string(17, ' '));
    EXPECT_EQ(messages[0].header.FROMNAME, "JOHN SMITH" + std::string(15, ' '));
    EXPECT_EQ(messages[0].header.SUBJECT, "Budget" + std::string(19, ' '));
    EXPECT_EQ(messages[0].header.FILENAME, "BUDGET.ZIP  ");
    EXPECT_EQ(messages[0].text, "hello jane" + kEnd);
    EXPECT_EQ(read_file("BUDGET.ZIP"), "x");
    EXPECT_EQ(exported, "budget.zip");
}

// A caller who hangs up before Save leaves no file that no message names (its name would stay
// taken for good); one who hangs up at the pause after Save keeps the posted file.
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
        EXPECT_TRUE(caller.door.unposted_upload.empty());
    }
}

TEST_F(Upload, NameThatIsNotAPlainBoardFileIsRefused) {
    write_batch("ZMODEM-U.BAT");
    for (const char* name :
         {"../x", "a/b", "ABCDEFGH.ZIPX", "MESSAGES.DAT", "zmodem-u.bat", "a b", "c:x.zip"}) {
        SCOPED_TRACE(name);
        fd.fake.line.sent.clear();
        answers({"jane doe", "Budget", name, "", "3", "", "hello", "", "S", ""});
        upload();
        EXPECT_TRUE(shown().ends_with(
            "Warning: Invalid File Name. Use a plain name of up to 12 characters.\r\n\r\n"
            "Press < ENTER > to Continue."))
            << shown();
        fd.fake.waiter.script.clear();
    }
    EXPECT_TRUE(fd.fake.runner.runs.empty());
    EXPECT_EQ(listing(), std::set<std::string>{"ZMODEM-U.BAT"});
    EXPECT_EQ(read_file("ZMODEM-U.BAT"), "#!/bin/sh\nexit 0\n");
}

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

class ConsoleUpload : public Upload {
  protected:
    ConsoleUpload() : Upload("LOCAL") {}
    std::string screen() const { return fd.screen_text(); }
};

TEST_F(ConsoleUpload, LocalFileIsCopiedInAndPosted) {
    std::filesystem::create_directory("outside");
    write_file("outside/data.bin", "local bytes");
    answers({"jane doe", "Budget", "data.bin", "outside/data.bin", "from the sysop", "", "S", ""});
    upload();

    EXPECT_EQ(read_file("data.bin"), "local bytes");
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

// At the console the same names are refused before anything is asked for or copied.
TEST_F(ConsoleUpload, RefusedNamesCopyNothing) {
    std::filesystem::create_directory("outside");
    write_file("outside/data.bin", "local bytes");
    write_file("DATA.BIN", "already here");
    struct Case {
        const char* name;
        const char* warning;
    };
    for (const Case& c :
         {Case{"../data.bin",
               "Warning: Invalid File Name. Use a plain name of up to 12 characters."},
          Case{"messages.ndx",
               "Warning: Invalid File Name. Use a plain name of up to 12 characters."},
          Case{"data.bin", "Warning: File Already Exists. You'll have to Restart Again."}}) {
        SCOPED_TRACE(c.name);
        answers({"jane doe", "Budget", c.name, "", "outside/data.bin", "hello", "", "S", ""});
        upload();
        EXPECT_TRUE(screen().ends_with(std::string("File: ") + c.name + "\n" + c.warning +
                                       "\n\nPress < ENTER > to Continue."))
            << screen();
        fd.fake.waiter.script.clear();
    }
    EXPECT_EQ(listing(), (std::set<std::string>{"DATA.BIN", "outside"}));
    EXPECT_EQ(read_file("DATA.BIN"), "already here");
    EXPECT_FALSE(std::filesystem::exists("../data.bin"));
}

TEST_F(ConsoleUpload, FailedCopyIsReportedAndPostsNothing) {
    write_file("source.bin", "local bytes");
    // A directory of the same name: not a file, so the name is free, but nothing can be
    // written under it.
    std::filesystem::create_directory("data.bin");
    answers({"jane doe", "Budget", "data.bin", "source.bin", "hello", "", "S", ""});
    upload();

    EXPECT_TRUE(
        screen().ends_with("Copying File to Current Directory...\n"
                           "Warning: File Copy Error !"))
        << screen();
    EXPECT_EQ(fd.fake.clock.sleeps, std::vector<int>{4});
    EXPECT_EQ(listing(), (std::set<std::string>{"data.bin", "source.bin"}));
    EXPECT_EQ(read_file("source.bin"), "local bytes");
}

// Every upload that goes no further is in the log with its reason; one that is posted is there
// with its number, addressee, file and size.
TEST(UploadLog, RefusalsAndThePosting) {
    struct Case {
        const char* name;
        const char* cmdline;
        std::function<void(testing::FakePlatform&)> setup;
        std::vector<std::string> answers;
        std::string refused_file;  // empty: nothing refused
        std::string reason;
    } cases[] = {
        {"not a board file name",
         "DORINFO1.DEF RBBS",
         [](testing::FakePlatform&) {},
         {"jane doe", "Budget", "../budget.zip", ""},
         "../budget.zip",
         "not a board file name"},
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
         "budget.zip",
         "protocol exit code 1"},
        {"nothing arrives",
         "DORINFO1.DEF RBBS",
         [](testing::FakePlatform&) { write_batch("ZMODEM-U.BAT"); },
         {"jane doe", "Budget", "budget.zip", "3"},
         "budget.zip",
         "not received"},
        {"no local file",
         "LOCAL",
         [](testing::FakePlatform&) {},
         {"jane doe", "Budget", "data.bin", "none.bin", ""},
         "data.bin",
         "local file not found"},
        {"the copy fails",
         "LOCAL",
         [](testing::FakePlatform&) {
             write_file("source.bin", "x");
             std::filesystem::create_directory("data.bin");
         },
         {"jane doe", "Budget", "data.bin", "source.bin"},
         "data.bin",
         "copy failed"},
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
        ASSERT_NO_THROW(UPLOAD(fd.door));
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
