// The real door started the ways today's boards start it: each drop-file layout, chosen by its
// keyword or by the file's own name, with paths that hold keyword-like words, and with the
// caller's line given as a port setting or as a descriptor the board leaves open. And a port
// setting that names a file of the board instead of a terminal, which must be refused before
// anything is written to it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/caller_keys.h"
#include "e2e/door_harness.h"
#include "e2e/fault_board.h"

namespace parcelon::e2e {
namespace {

namespace fs = std::filesystem;

// Lines joined by CR LF (or `end`).
std::string text_lines(const std::vector<std::string>& lines, const char* end = "\r\n") {
    std::string text;
    for (const std::string& line : lines) {
        text += line + end;
    }
    return text;
}

// A DOOR.SYS file of `count` lines: port, speed, node, name, minutes and graphics where the
// layout has them, plausible values elsewhere.
std::string doorsys(const std::string& port, const std::string& name, const std::string& minutes,
                    const std::string& graphics, int count, const char* end) {
    std::vector<std::string> lines;
    for (int n = 1; n <= count; ++n) {
        switch (n) {
            case 1:
                lines.push_back(port);
                break;
            case 2:
                lines.push_back("38400");
                break;
            case 4:
                lines.push_back("1");
                break;
            case 10:
                lines.push_back(name);
                break;
            case 19:
                lines.push_back(minutes);
                break;
            case 20:
                lines.push_back(graphics);
                break;
            default:
                lines.push_back(n % 2 == 0 ? "Y" : "0");
                break;
        }
    }
    return text_lines(lines, end);
}

struct LayoutCase {
    const char* name;
    const char* file;               // the drop file, relative to the board directory
    std::vector<std::string> tail;  // the command line after the path
    std::string bytes;
    bool inherited_line;   // the line is descriptor 5, not PARCELON_COM1
    const char* user;      // as the upload form shows it
    const char* timeleft;  // the main menu's time line
    bool colour;
};

// The door as a board starts it on the drop file `bytes`, written at `file` (a path in the
// board, its folders made), with `tail` after the file on the command line and `line` as the
// caller's port.
DoorProcess::Options on_drop_file(const BoardDir& board, const std::string& file,
                                  const std::string& bytes, const std::vector<std::string>& tail,
                                  const CallerLine& line) {
    fs::create_directories(fs::path(board.file(file)).parent_path());
    board.write(file, bytes);
    DoorProcess::Options options;
    options.argv = {door_binary(), board.file(file)};
    options.argv.insert(options.argv.end(), tail.begin(), tail.end());
    options.cwd = board.path();
    options.env = {{"PARCELON_COM1", line.device()}};
    return options;
}

void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
}

const LayoutCase kLayouts[] = {
    {"RbbsUnderAutoupdate",
     "boards/autoupdate/DORINFO1.DEF",
     {"RBBS"},
     rbbs_drop_file(RbbsCaller{}),
     false,
     "JOHN DOE",
     "You Have Been on 00 Min(s), With 45 Min(s) Remaining.",
     true},
    {"SpitfireUnderRbbsNodes",
     "x/rbbs-nodes/SFDOORS.DAT",
     {"SPITFIRE"},
     text_lines({"HARNESS BBS", "  Jane   Doe ", "x", "x", "2400", "1", "20", "x", "x", "TRUE"}),
     false,
     "JANE DOE",
     "You Have Been on 00 Min(s), With 20 Min(s) Remaining.",
     true},
    {"DoorSysByItsName",
     "node1/door.sys",
     {},
     doorsys("COM1:", "Mary Jones", "90", "GR", 52, "\r\n"),
     false,
     "MARY JONES",
     "You Have Been on 00 Min(s), With 90 Min(s) Remaining.",
     true},
    {"DoorSysKeywordOldShortPlain",
     "node1/DOOR.SYS",
     {"doorsys", "IRQ4"},
     doorsys("COM1:", "Bob", "15", "NG", 31, "\n"),
     false,
     "BOB",
     "You Have Been on 00 Min(s), With 15 Min(s) Remaining.",
     false},
    {"Door32SerialDescriptorByItsName",
     "Node1/Door32.Sys",
     {},
     text_lines(
         {"1", "5", "38400", "HARNESS BBS", "7", "Ann Lee", "Nightowl", "20", "30", "1", "1"},
         "\n"),
     true,
     "NIGHTOWL",
     "You Have Been on 00 Min(s), With 30 Min(s) Remaining.",
     true},
};

class DropFileLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

INSTANTIATE_TEST_SUITE_P(Layouts, DropFileLayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// The caller reaches the menu on the line the drop file describes, with the name and the time
// its layout gives; a path that holds UPDATE or another layout's name changes nothing.
TEST_P(DropFileLayoutTest, CallerIsServedAsTheDropFileDescribes) {
    const LayoutCase& c = GetParam();
    BoardDir board;
    // A delivered message, which a purge would drop with its file.
    write_base(board, {{"JOHN DOE", "GONE.ZIP", "-", 1}});
    const std::string before = base_bytes(board);

    CallerLine line;
    DoorProcess::Options options = on_drop_file(board, c.file, c.bytes, c.tail, line);
    if (c.inherited_line) {
        // No port setting could reach the caller: only the descriptor does.
        options.env = {{"PARCELON_COM1", "/nonexistent/line"}};
        options.inherit = {{line.device_fd(), 5}};
    }
    DoorProcess door(options);

    ASSERT_TRUE(line.wait_for(c.timeleft)) << last_received(line.received());
    answer(line, kPrompt, "2");
    ASSERT_TRUE(line.wait_for(std::string("From: ") + c.user + "\r\n"))
        << last_received(line.received());
    answer(line, "  To: ", "");
    answer(line, "Subj: ", "");
    answer(line, "File: ", "");
    // In colour the menu's input colour (yellow, ESC[33m) follows the prompt: its 3 must not
    // pass for the echo of the key.
    answer(line, std::string(kPrompt) + (c.colour ? "\x1b[0m\x1b[1m\x1b[33m\x1b[40m" : ""), "3");
    ASSERT_TRUE(line.wait_for("Thank You for using Parcelon Door!"))
        << last_received(line.received());
    EXPECT_EQ(door.wait_exit(kPatience, &line), 0);
    EXPECT_EQ(line.received().find('\x1b') != std::string::npos, c.colour);
    EXPECT_EQ(base_bytes(board), before);
    EXPECT_TRUE(board_has(board, "GONE.ZIP"));
}

// The lines of `text`, '|' between them: a drop file of many lines written as one.
std::vector<std::string> bar_separated(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line, '|');) {
        lines.push_back(line);
    }
    return lines;
}

// The boards that write CHAIN.TXT and DOORFILE.SR know the caller by a handle: the messages
// addressed to the handle are the caller's, those to the real name in the file are not, and
// the minutes are the file's (CHAIN.TXT gives seconds, with a fraction).
struct HandleCase {
    const char* name;
    const char* file;
    std::vector<std::string> tail;
    std::string bytes;
    const char* timeleft;
};

void PrintTo(const HandleCase& c, std::ostream* out) {
    *out << c.name;
}

const HandleCase kHandleLayouts[] = {
    {"ChainTxtByItsName",
     "node1/chain.txt",
     {},
     text_lines(bar_separated("12|Nightowl|Jane Doe||33|F|    100.00|01/02/27|80|25|50|0|0|0|1|"
                              "   2225.78|/bbs/gfiles/|/bbs/data/|NODE1.LOG|38400|1|Night Owl "
                              "BBS|The Sysop|0|60"),
                "\n"),
     "You Have Been on 00 Min(s), With 37 Min(s) Remaining."},
    {"DoorfileSrByItsKeyword",
     "node1/drop.sr",
     {"DOORFILE"},
     text_lines({"Nightowl", "0 ", "1", "25", "38400", "1", "12", "Jane Doe"}, "\n"),
     "You Have Been on 00 Min(s), With 12 Min(s) Remaining."},
};

class HandleLayoutTest : public ::testing::TestWithParam<HandleCase> {};

INSTANTIATE_TEST_SUITE_P(Layouts, HandleLayoutTest, ::testing::ValuesIn(kHandleLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(HandleLayoutTest, TheHandlesMessagesAreFoundWithTheFilesMinutes) {
    const HandleCase& c = GetParam();
    BoardDir board;
    write_base(board, {{"JANE DOE", "REALNAME.ZIP", "+", 1}, {"NIGHTOWL", "HANDLE.ZIP", "+", 1}});

    CallerLine line;
    DoorProcess door(on_drop_file(board, c.file, c.bytes, c.tail, line));

    ASSERT_TRUE(line.wait_for(c.timeleft)) << last_received(line.received());
    answer(line, kPrompt, "1");
    answer(line, kContinue, "");
    answer(line, "Would you like to [P]ut on Hold, [K]ill or [D]ownload : ", "P");
    answer(line, "* PAUSE * - Press < ENTER > Now.", "");
    answer(line, kContinue, "");
    answer(line, kPrompt, "3");
    ASSERT_TRUE(line.wait_for("Thank You for using Parcelon Door!"))
        << last_received(line.received());
    EXPECT_EQ(door.wait_exit(kPatience, &line), 0);
    EXPECT_NE(line.received().find("Filename : HANDLE.ZIP"), std::string::npos);
    EXPECT_EQ(line.received().find("REALNAME.ZIP"), std::string::npos);
    EXPECT_NE(board.read("PARCELON.LOG").find("event=hold number=2 file=HANDLE.ZIP"),
              std::string::npos)
        << board.read("PARCELON.LOG");
}

// --explain run as a sysop runs it: the answer on standard output, the exit status, and the
// board directory exactly as it was (no log, no base, nothing else), with nothing sent to the
// terminal but the answer.
TEST(Explain, AnswersOnStandardOutputAndTouchesNothing) {
    struct Case {
        const char* file;
        std::string bytes;
        std::vector<std::string> tail;
        std::vector<std::string> lines;  // in the answer
        int exit_code;
    } cases[] = {
        {"node1/DOOR32.SYS",
         text_lines(
             {"2", "9", "38400", "BBS", "1", "Jane Doe", "Nightowl", "10", "32767", "1", "3"}),
         {},
         {"Layout     DOOR32, by its file name DOOR32.SYS", "user       7                NIGHTOWL",
          "line       1, 2             socket, descriptor 9 (not open here; the board leaves it "
          "open for the door); PARCELON_SOCKET: telnet",
          "minutes    9                1440",
          "Refused    line 9: \"32767\", over a day; took 1440 minutes (a day)",
          "Session    can start"},
         0},
        {"node1/DOORFILE.SR",
         text_lines({"", "1", "1", "25", "38400", "1", "30", ""}, "\n"),
         {"doorfile"},
         {"Layout     DOORFILE, by its keyword DOORFILE",
          "Session    cannot start: Door Data File @/node1/DOORFILE.SR, line "
          "1: no user name."},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        BoardDir board;
        fs::create_directories(fs::path(board.file(c.file)).parent_path());
        board.write(c.file, c.bytes);
        CallerLine terminal;
        DoorProcess::Options options = on_sysop_terminal({}, terminal);
        options.argv = {door_binary(), "--explain", board.file(c.file)};
        // The answer names the setting as the sysop set it, in the file or the environment.
        board.write("PARCELON.CFG", "PARCELON_SOCKET=telnet\n");
        options.argv.insert(options.argv.end(), c.tail.begin(), c.tail.end());
        options.cwd = board.path();
        DoorProcess door(options);
        EXPECT_EQ(door.wait_exit(kPatience, &terminal), c.exit_code);
        std::string shown = terminal.received();
        std::erase(shown, '\r');
        for (std::string want : c.lines) {
            if (const size_t at = want.find('@'); at != std::string::npos) {
                want.replace(at, 1, board.path());
            }
            EXPECT_NE(shown.find(want + "\n"), std::string::npos) << want << "\n" << shown;
        }
        EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
        size_t names = 0;
        for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(board.path())) {
            ++names;
        }
        EXPECT_EQ(names, 3u) << "only node1, the drop file and PARCELON.CFG";
    }
}

// A port setting that names a file of the board, a log or a directory: the door ends at once
// with one line that names the setting and the path, and the file is as it was. Before, the
// door opened it read-write as the line and wrote its screens over the message base.
class LineSettingTest : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Settings, LineSettingTest,
                         ::testing::Values("MESSAGES.DAT", "PARCELON.LOG", "protocols"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::erase(name, '.');
                             return name;
                         });

TEST_P(LineSettingTest, SettingThatIsNoTerminalIsRefusedAndTheFileStaysAsItWas) {
    BoardDir board;
    write_base(board, {{"JOHN DOE", "ONE.ZIP", "+", 2}, {"BOB SMITH", "TWO.ZIP", "+", 1}});
    board.write("PARCELON.LOG", "2024-01-01 10:00:00 node 1 JOHN DOE session start\n");
    fs::create_directory(board.file("protocols"));
    board.write("DORINFO1.DEF", rbbs_drop_file(RbbsCaller{}));
    const std::string base_before = base_bytes(board);
    const std::string log_before = board.read("PARCELON.LOG");
    const std::string setting = board.file(GetParam());

    CallerLine terminal;
    DoorProcess::Options options = on_sysop_terminal({}, terminal);
    options.argv = {door_binary(), board.file("DORINFO1.DEF"), "RBBS"};
    options.cwd = board.path();
    options.env.emplace_back("PARCELON_COM1", setting);
    // The door's own log lines would go to PARCELON.LOG too; with the log off, any byte that
    // file gains is the line's.
    options.env.emplace_back("PARCELON_LOG", "off");
    DoorProcess door(options);
    EXPECT_EQ(door.wait_exit(kPatience, &terminal), 0) << last_received(terminal.received());

    const std::string notice =
        "parcelon: Cannot open the caller's line, port 1 (setting "
        "PARCELON_COM1, device " +
        setting + "): not a terminal device.\n";
    EXPECT_NE(terminal.received().find(notice), std::string::npos)
        << last_received(terminal.received());
    EXPECT_EQ(base_bytes(board), base_before);
    EXPECT_EQ(board.read("PARCELON.LOG"), log_before);
}

}  // namespace
}  // namespace parcelon::e2e
