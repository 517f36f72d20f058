#include <cerrno>
#include <cstring>

#include "platform/file_size_limit.h"
#include "scan_fixture.h"

namespace parcelon::testing {
namespace {

const std::string kContinue = "Press < ENTER > to Continue.";
const std::string kPagePause = "* PAUSE * - Press < ENTER > Now.";
const std::string kPrompt = "Would you like to [P]ut on Hold, [K]ill or [D]ownload : ";

TEST_F(ScanTest, NoDataFileShowsTheNotFoundScreenAndCreatesNothing) {
    types({""});
    run_scan();
    EXPECT_NE(shown().find(std::string(20, ' ') + "No Files Waiting for you. Try again soon !\r\n" +
                           "\r\n" + std::string(26, ' ') + kContinue + "\r\n"),
              std::string::npos);
    EXPECT_EQ(shown().find("Scanning DataBase"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("MESSAGES.DAT"));
    EXPECT_FALSE(std::filesystem::exists("MESSAGES.NDX"));
}

// Nothing here is for John Smith: another user, a message already marked for deletion, and a
// longer name that merely begins with his.
TEST_F(ScanTest, NoMatchingMessageGivesNoFilesWaiting) {
    post("JANE DOE", "A.ZIP");
    post("JOHN SMITH", "B.ZIP", {"old"}, "-");
    post("JOHN SMITH JR", "C.ZIP");
    types({""});
    run_scan();
    EXPECT_EQ(shown().find("FROM :"), std::string::npos);
    EXPECT_NE(fake().line.sent.find("Scanning DataBase, please wait ...\r\n\r\n\x1b[0m\x1b[32m"
                                    "\x1b[40mNo Files Waiting for you. Try again soon !\r\n"
                                    "\x1b[0m\x1b[1m\x1b[31m\x1b[40m \r\n" +
                                    kContinue),
              std::string::npos);
}

// Names compare in their one form, whatever blanks an older base stored or a drop file gave;
// a blank addressee is nobody's, not a session's without a name.
TEST_F(ScanTest, AddresseeMatchesTheUserInTheOneFormOfNames) {
    struct Case {
        const char* username;
        const char* toname;
        bool shown;
    } cases[] = {
        {"John Smith", "JOHN SMITH", true},
        {"John Smith", "JOHN  SMITH", true},
        {"John Smith", " JOHN SMITH", true},
        {" John   Smith ", "JOHN SMITH", true},
        {"John Smith", "JOHN SMITHS", false},
        {"John Smith", "JOHNSMITH", false},
        {"", "", false},
        {"", "   ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.username + "' for '" + c.toname + "'");
        reset();
        door().SESSION.USERNAME = c.username;
        post(c.toname, "A.ZIP", {"The figures."});
        if (c.shown) {
            types({"", "P", "", ""});
        } else {
            types({""});
        }
        run_scan();
        EXPECT_EQ(shown().find("The figures.") != std::string::npos, c.shown) << shown();
    }
}

// A base file with a directory in its place is a broken base, told in one line; the data file
// must not pass for a missing base ("No Files Waiting").
TEST_F(ScanTest, DirectoryInPlaceOfABaseFileIsTold) {
    for (const char* name : {"MESSAGES.DAT", "MESSAGES.NDX"}) {
        SCOPED_TRACE(name);
        reset();
        post("JOHN SMITH", "A.ZIP");
        std::filesystem::remove(name);
        std::filesystem::create_directory(name);
        types({""});
        run_scan();
        EXPECT_TRUE(fake().waiter.script.empty());
        EXPECT_NE(shown().find("Scanning DataBase, please wait ...\r\n\r\n"
                               "Message base error: Is a directory.\r\n \r\n" +
                               kContinue),
                  std::string::npos)
            << shown();
        EXPECT_EQ(shown().find("No Files Waiting"), std::string::npos);
        EXPECT_EQ(shown().find("FROM :"), std::string::npos);
    }
}

TEST_F(ScanTest, MissingIndexIsCreatedEmpty) {
    post("JOHN SMITH", "A.ZIP");
    std::filesystem::remove("MESSAGES.NDX");
    types({""});
    run_scan();
    EXPECT_NE(shown().find("No Files Waiting for you. Try again soon !"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists("MESSAGES.NDX"));
}

TEST_F(ScanTest, HeaderScreenShowsFieldsAtFullWidth) {
    post("JOHN SMITH", "BUDGET.ZIP");
    types({"", "P", "", ""});
    run_scan();
    const std::string text = shown();
    EXPECT_NE(text.find("FROM :MARY JONES" + std::string(15, ' ') +
                        "  Filename : BUDGET.ZIP  \r\n"
                        "TO   :JOHN SMITH" +
                        std::string(15, ' ') +
                        " Kill Date : 01-17-1994  \r\n"
                        "SUB  :Budget figures" +
                        std::string(11, ' ') +
                        "   Msg Num : 1      \r\n"
                        "DATE :12-20-93                       Read : NO\r\n" +
                        std::string(79, '\xFE') + "\r\nHere it is.  \r\n\r\n" + kContinue),
              std::string::npos);
}

// A message a hostile sender wrote straight into the base (or one from before input was
// filtered) reaches neither terminal with a control byte: no clear screen, no forged line, no
// title, no clipboard write. Each byte shows as a stand-in in its place.
TEST_F(ScanTest, ControlBytesInAMessageAreShownAsStandIns) {
    msgbase::MSGHEADER header;
    header.MSGDATE = "12-20-93";
    header.MSGTIME = "09:30";
    header.TONAME = "JOHN SMITH";
    header.FROMNAME = "EVE\x1b[2J\x1b[H";
    header.SUBJECT = "X\x1b]0;t\x07\x9b" "5i";
    header.FILENAME = "A\x9b" "2J.T";
    header.KILLDATE = "01-17-1994  ";
    header.STATUS = "+";
    header.ENDMARK = "Pass.";
    const std::string text = std::string("\x1b]52;c;aGk=\x1b\\") + msgbase::kLineEnd +
                             "\x1bPq#0\x1b\\\x1b[6n" + msgbase::kLineEnd +
                             std::string("a\0b\x07\x7f", 5) + msgbase::kLineEnd;
    int64_t position = 0;
    ASSERT_EQ(msgbase::APPENDMSG(msgbase::live_set(), header, text, position), 0);
    types({"", "P", "", ""});
    std::string window;  // window 1 at the first pause, with the whole message on it
    fake().waiter.on_wait = [&] {
        if (window.empty()) {
            window = door_text();
        }
    };
    run_scan();

    std::string sent = fake().line.sent;
    // Only the door's own colour, clear and home sequences may stay.
    for (size_t at = sent.find('\x1b'); at != std::string::npos; at = sent.find('\x1b', at)) {
        const size_t end = sent.find_first_not_of("0123456789;", at + 2);
        ASSERT_EQ(sent[at + 1], '[') << ::testing::PrintToString(sent.substr(at, 12));
        ASSERT_NE(end, std::string::npos);
        ASSERT_NE(std::string_view("mJH").find(sent[end]), std::string_view::npos)
            << ::testing::PrintToString(sent.substr(at, 12));
        sent.erase(at, end + 1 - at);
    }
    for (const unsigned char byte : sent) {
        EXPECT_TRUE(byte == '\r' || byte == '\n' || (byte >= 32 && byte < 127) ||
                    byte >= 160)
            << static_cast<int>(byte);
    }
    for (const char* line :
         {"FROM :EVE?[2J?[H", "Filename : A?2J.T", "SUB  :X?]0;t??5i", "?]52;c;aGk=?\\",
          "?Pq#0?\\?[6n", "a?b??"}) {
        EXPECT_NE(sent.find(line), std::string::npos) << line;
        EXPECT_NE(window.find(line), std::string::npos) << line << "\n" << window;
    }
}

// The pause comes after every 15th line of a text; the line counter starts again after it.
// The closing pause follows the text whether or not a page pause came just before it.
TEST_F(ScanTest, LongTextsPauseEveryFifteenLines) {
    struct Case {
        int lines;
        int pauses;
        std::string last;  // the end of the text up to the closing pause
    };
    const Case cases[] = {
        {14, 0, "line 14  \r\n\r\n" + kContinue},
        {15, 1, "line 15  \r\n\r\n" + kPagePause + "\r\n\r\n" + kContinue},
        {16, 1, "line 16  \r\n\r\n" + kContinue},
        {200, 13, "line 200  \r\n\r\n" + kContinue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        reset();
        std::vector<std::string> lines;
        for (int i = 1; i <= c.lines; ++i) {
            lines.push_back("line " + std::to_string(i));
        }
        post("JOHN SMITH", "A.ZIP", lines);
        types(std::vector<std::string>(c.pauses + 1, ""));
        types({"K", ""});
        run_scan();
        const std::string text = shown();
        EXPECT_EQ(count(text, kPagePause), c.pauses);
        EXPECT_EQ(count(text, kContinue), 2);  // after the text and at the end of the scan
        EXPECT_NE(text.find(c.last), std::string::npos) << text;
        for (int page = 1; page * 15 < c.lines; ++page) {
            const std::string after = "line " + std::to_string(page * 15) + "  \r\n\r\n" +
                                      kPagePause + "\r\nline " + std::to_string(page * 15 + 1) +
                                      "  \r\n";
            EXPECT_NE(text.find(after), std::string::npos) << "page " << page;
        }
    }
}

TEST_F(ScanTest, AnswerIsRepeatedUntilExactlyOneOfPKD) {
    int64_t at = post("JOHN SMITH", "A.ZIP");
    const std::string before = header_bytes(at);
    types({"", "x", "", "PK", " P", "p", "", ""});
    run_scan();
    EXPECT_EQ(count(shown(), kPrompt), 5);
    EXPECT_NE(shown().find("File will be deleted when 'Kill Date' has been reached.\r\n"
                           "Please Download as soon as possible. Thank You !\r\n\r\n" +
                           kPagePause),
              std::string::npos);
    std::string expected = before;
    expected[122] = '*';
    EXPECT_EQ(header_bytes(at), expected);
}

// Hold, kill and a delivered download change the one status byte of the message's header in
// place: no other byte of the data file moves, and the index and the counter stay as they were.
TEST_F(ScanTest, AnswersRewriteOnlyTheStatusByte) {
    struct Case {
        std::string status_before;
        std::vector<std::string> answers;
        char status_after;
    };
    const Case cases[] = {
        {"+", {"", "P", "", ""}, '*'},
        {"*", {"", "P", "", ""}, '*'},
        {"+", {"", "K", ""}, '-'},
        {"*", {"", "D", "3", "", ""}, '-'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status_before + " " + c.answers[1]);
        reset();
        install_batch("ZMODEM-D.BAT");
        write_file("A.ZIP", 10);
        post("JANE DOE", "B.ZIP", {"before"});
        const int64_t at = post("JOHN SMITH", "A.ZIP", {"his"}, c.status_before);
        post("JANE DOE", "C.ZIP", {"after"});
        std::string expected = read_file("MESSAGES.DAT");
        const std::string index = read_file("MESSAGES.NDX");
        const std::string counter = read_file("MESSAGES.CNT");
        expected[at - 1 + 122] = c.status_after;
        types(c.answers);
        run_scan();
        EXPECT_EQ(read_file("MESSAGES.DAT"), expected);
        EXPECT_EQ(read_file("MESSAGES.NDX"), index);
        EXPECT_EQ(read_file("MESSAGES.CNT"), counter);
        EXPECT_EQ(read_file("A.ZIP"), std::string(10, 'x'));
    }
}

// Between showing a message and acting on the answer, other nodes work on the base: the same
// user kills or holds it on another line, or a purge drops it and a new message for someone
// else arrives with a file of the same name. An answer acts only on the message as it was
// shown and still live; otherwise one line, and nothing is sent or written.
TEST_F(ScanTest, AnswersActOnlyOnTheMessageStillAsShown) {
    const std::string kProtocolMenu = "Selection: ";
    struct Meanwhile {
        const char* name;
        const std::string* when;  // the prompt at which it happens
        bool gone;
    };
    const Meanwhile happenings[] = {
        {"killed on another node", &kPrompt, true},
        {"held on another node", &kPrompt, false},
        {"purged, and the name given to a new message", &kPrompt, true},
        {"purged while the caller picks a protocol", &kProtocolMenu, true},
    };
    struct Answer {
        const char* key;
        std::vector<std::string> rest;  // typed after the answer when the message is still there
        char status;                    // what the answer writes
    };
    const Answer answers[] = {
        {"P", {"", ""}, '*'},
        {"K", {""}, '-'},
        {"D", {"3", "", ""}, '-'},
    };
    for (const Meanwhile& m : happenings) {
        for (const Answer& a : answers) {
            if (m.when == &kProtocolMenu && std::string(a.key) != "D") {
                continue;
            }
            SCOPED_TRACE(std::string(m.name) + ", answer " + a.key);
            reset();
            install_batch("ZMODEM-D.BAT");
            write_file("A.ZIP", 10, 'j');
            const int64_t at = post("JOHN SMITH", "A.ZIP", {"for john"});
            std::string expected;
            bool happened = false;
            fake().waiter.on_wait = [&] {
                if (happened || !shown().ends_with(*m.when)) {
                    return;
                }
                happened = true;
                if (std::string(m.name).starts_with("purged")) {
                    for (const char* name :
                         {"MESSAGES.DAT", "MESSAGES.NDX", "MESSAGES.CNT", "A.ZIP"}) {
                        std::filesystem::remove(name);
                    }
                    post("DAVE BROWN", "A.ZIP", {"for dave"});
                    write_file("A.ZIP", 20, 'd');
                } else {
                    std::string data = read_file("MESSAGES.DAT");
                    data[at - 1 + 122] = m.gone ? '-' : '*';
                    parcelon::testing::write_file("MESSAGES.DAT", data);
                }
                expected = read_file("MESSAGES.DAT");
                if (!m.gone) {
                    expected[at - 1 + 122] = a.status;
                }
            };
            types({"", a.key});
            if (m.when == &kProtocolMenu) {
                types({"3"});
            }
            if (!m.gone) {
                types(a.rest);
            }
            run_scan();
            EXPECT_TRUE(happened);
            EXPECT_EQ(read_file("MESSAGES.DAT"), expected);
            EXPECT_EQ(count(shown(), "The message is no longer there.\r\n"), m.gone ? 1 : 0)
                << shown();
            EXPECT_EQ(fake().runner.runs.size(), !m.gone && std::string(a.key) == "D" ? 1u : 0u);
            if (m.gone) {
                EXPECT_EQ(shown().find("Sending File"), std::string::npos);
                EXPECT_EQ(fake().clock.sleeps, std::vector<int>{3});
            }
        }
    }
}

TEST_F(ScanTest, HeldMessageIsShownAgainAsReadAndCanBeKilled) {
    int64_t at = post("JOHN SMITH", "A.ZIP", {"hi"}, "*");
    types({"", "P", "", ""});
    run_scan();
    EXPECT_NE(shown().find("Read : YES"), std::string::npos);
    EXPECT_EQ(status_at(at), '*');

    fake().line.sent.clear();
    types({"", "k", ""});
    run_scan();
    EXPECT_NE(shown().find("\r\nMessage Flaged for Delete.\r\n"), std::string::npos);
    EXPECT_EQ(fake().clock.sleeps, std::vector<int>{2});
    EXPECT_EQ(status_at(at), '-');

    fake().line.sent.clear();
    types({""});
    run_scan();
    EXPECT_NE(shown().find("No Files Waiting for you. Try again soon !"), std::string::npos);
}

TEST_F(ScanTest, MessagesAreShownInIndexOrder) {
    int64_t first = post("JOHN SMITH", "A.ZIP", {"first"});
    post("JANE DOE", "B.ZIP", {"not his"});
    int64_t second = post("JOHN SMITH", "C.ZIP", {"second"});
    types({"", "P", "", "", "K", ""});
    run_scan();
    const std::string text = shown();
    EXPECT_EQ(count(text, "FROM :"), 2);
    EXPECT_LT(text.find("first"), text.find("second"));
    EXPECT_EQ(text.find("not his"), std::string::npos);
    EXPECT_EQ(status_at(first), '*');
    EXPECT_EQ(status_at(second), '-');
}

// Damaged index entries and messages are passed over; the index may hold more than 400.
TEST_F(ScanTest, DamagedEntriesAreSkippedAndLongIndexesAreRead) {
    post("JOHN SMITH", "A.ZIP", {"readable"});
    for (int i = 0; i < 400; ++i) {
        post("SOMEONE ELSE", "X.ZIP");
    }
    post("JOHN SMITH", "Z.ZIP", {"the last one"});
    // Last in the file: a header for him whose text would reach past the end of the file.
    msgbase::MSGHEADER cut;
    cut.TONAME = "JOHN SMITH";
    cut.BLOCKS = "9";
    cut.STATUS = "+";
    cut.SUBJECT = "cut short";
    const int64_t cut_at = std::filesystem::file_size("MESSAGES.DAT") + 1;
    std::ofstream("MESSAGES.DAT", std::ios::binary | std::ios::app) << cut.pack();
    auto entry = [](float position) {
        char bytes[5];
        std::memcpy(bytes, &position, 4);
        bytes[4] = ' ';
        return std::string(bytes, 5);
    };
    {
        std::ofstream index("MESSAGES.NDX", std::ios::binary | std::ios::app);
        index << entry(static_cast<float>(cut_at)) << entry(-1.0f) << entry(1.0e7f);
    }
    types({"", "P", "", "", "P", "", ""});
    run_scan();
    const std::string text = shown();
    EXPECT_EQ(count(text, "FROM :"), 2);
    EXPECT_NE(text.find("readable"), std::string::npos);
    EXPECT_NE(text.find("the last one"), std::string::npos);
    EXPECT_EQ(text.find("cut short"), std::string::npos);
}

// A status that cannot be written (here: beyond the process's file size limit) is told in
// one line, the base stays as it was and the scan ends.
TEST_F(ScanTest, FailedHeaderWriteIsToldAndEndsTheScan) {
    int64_t at = post("JOHN SMITH", "A.ZIP");
    post("JOHN SMITH", "B.ZIP", {"second"});
    const std::string before = read_file("MESSAGES.DAT");
    types({"", "K"});

    {
        const FileSizeLimit disk(64);
        EXPECT_NO_THROW(DOWNLOAD(door()));
    }

    EXPECT_TRUE(fake().waiter.script.empty());
    EXPECT_NE(shown().find(msgbase::describe_error(EFBIG) + "\r\n"), std::string::npos);
    EXPECT_EQ(shown().find("second"), std::string::npos);
    EXPECT_EQ(read_file("MESSAGES.DAT"), before);
    EXPECT_EQ(status_at(at), '+');
}

}  // namespace
}  // namespace parcelon::testing
