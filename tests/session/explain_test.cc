/*
 * Checks the report that tells a sysop how a drop file is understood and whether a session could
 * start from it. The first test compares whole reports for several layouts and failures, so
 * wording, column spacing and line numbers all count. The second looks at one socket descriptor
 * that is first closed and then open on something that is no socket. Both call explain_drop_file
 * with a command line and settings, and read back a text and a can-start flag.
 */
#include "session/explain.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "drop_dir.h"
#include "platform/socket_pair.h"

namespace parcelon {
namespace {

using testing::dos_text;
using testing::DropDir;

// The whole answer for the layouts a sysop sets up most, a file that needs a value replaced,
// and files no session can start from.
TEST(Explain, TellsTheLayoutEachFieldWithItsLineAndWhatWasRefused) {
    // Holds a socket on descriptor 9 for the whole table; the first case reports it as "an open
    // socket".
    const testing::SocketAt board_socket(9);
    // The line row shows the port's setting as the sysop set it.
    Settings settings;
    settings.port_devices[1] = "/dev/null2";
    struct Case {
        const char* what;
        const char* file;
        std::string bytes;
        const char* tail;
        // A value that was replaced shows up twice: 32767 minutes appear as 1440 in the minutes
        // row and are explained in a Refused row, yet the session can start. In the CHAIN.TXT case
        // 2225.78 seconds become 37 whole minutes, with no Refused row. A descriptor of -1 is
        // refused as well, but there the session cannot start.
        std::string text;
        bool can_start;
        // Only the last case sets this: it writes here.def but asks for missing.def, so the
        // scratch directory is not empty and the file asked for is still absent.
        const char* command = nullptr;  // the command line, when not the file and the tail
    } cases[] = {
        {"DOOR32.SYS by its name, the socket open, no limit on the time", "node1/door32.sys",
         dos_text({"2", "9", "38400", "BBS", "1", "Jane Doe", "", "10", "32767", "1", "3"}, "\n"),
         "",
         "Drop file  node1/door32.sys\n"
         "Layout     DOOR32, by its file name door32.sys\n"
         "Field      Line             Value\n"
         "user       6 (line 7 empty) JANE DOE\n"
         "line       1, 2             socket, descriptor 9 (an open socket); PARCELON_SOCKET: "
         "plain\n"
         "speed      3                38400\n"
         "minutes    9                1440\n"
         "colour     10               colour (ANSI)\n"
         "node       11               3\n"
         "Refused    line 9: \"32767\", over a day; took 1440 minutes (a day)\n"
         "Session    can start\n",
         true},
        {"CHAIN.TXT by its keyword", "node1/drop.txt",
         dos_text({"12",       "Nightowl",  "Jane", "",    "33",    "F",    "0.00",
                   "01/01/27", "80",        "25",   "50",  "0",     "0",    "0",
                   "1",        "  2225.78", "/g/",  "/d/", "n.log", "2400", "2"},
                  "\n"),
         " chain",
         "Drop file  node1/drop.txt\n"
         "Layout     CHAIN, by its keyword CHAIN\n"
         "Field      Line             Value\n"
         "user       2                NIGHTOWL\n"
         "line       15, 21           port 2; PARCELON_COM2: /dev/null2\n"
         "speed      20               2400\n"
         "minutes    16               37\n"
         "colour     14               plain text\n"
         "Session    can start\n",
         true},
        {"DOORFILE.SR of a console login", "DOORFILE.SR",
         dos_text({"Sysop", "1 ", "1", "25", "0", "0", "60", "Sam"}, "\n"), "",
         "Drop file  DOORFILE.SR\n"
         "Layout     DOORFILE, by its file name DOORFILE.SR\n"
         "Field      Line             Value\n"
         "user       1                SYSOP\n"
         "line       6                none: a console session\n"
         "speed      5                0\n"
         "minutes    7                60\n"
         "colour     2                colour (ANSI)\n"
         "Session    can start\n",
         true},
        {"a socket of -1", "DOOR32.SYS",
         dos_text({"2", "-1", "0", "BBS", "1", "Ann", "", "10", "30", "1", "1"}), "",
         "Drop file  DOOR32.SYS\n"
         "Layout     DOOR32, by its file name DOOR32.SYS\n"
         "Field      Line             Value\n"
         "user       6 (line 7 empty) ANN\n"
         "line       1, 2             socket, descriptor \"-1\"; PARCELON_SOCKET: plain\n"
         "speed      3                0\n"
         "minutes    9                30\n"
         "colour     10               colour (ANSI)\n"
         "node       11               1\n"
         "Refused    line 2: descriptor -1: no connection handed over\n"
         "Session    cannot start: Door Data File DOOR32.SYS, line 2: descriptor -1: no "
         "connection handed over.\n",
         false},
        {"no layout", "node1/info.txt", "x\n", "",
         "Drop file  node1/info.txt\n"
         "Layout     none: no keyword (RBBS, SPITFIRE, DOOR32, DOORSYS, CHAIN, DOORFILE) and no "
         "file name that names one\n"
         "Session    cannot start: Door Format Missing in Command Line.\n",
         false},
        {"no such file", "here.def", "x\n", " RBBS",
         "Drop file  missing.def\n"
         "Layout     RBBS, by its keyword RBBS\n"
         "Session    cannot start: Door Data File Not Found! (No such file or directory)\n",
         false, "missing.def RBBS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so a drop file from an earlier one cannot be found by mistake.
        DropDir dir;
        const std::string path = dir.write(c.file, c.bytes);
        // The tail begins with a blank when it holds a keyword; an empty tail leaves the layout to
        // be told from the file name.
        const Explanation e = explain_drop_file(c.command ? c.command : path + c.tail, settings);
        EXPECT_EQ(e.text, c.text);
        EXPECT_EQ(e.session_can_start, c.can_start);
    }
}

// Run from a shell, the descriptor a board would leave open is not there: the answer says so
// and still lets the file pass; open as something else than a socket, it is refused.
TEST(Explain, ASocketDescriptorIsLookedAtNotUsed) {
    DropDir dir;
    const std::string path = dir.write(
        "DOOR32.SYS", dos_text({"2", "700", "0", "BBS", "1", "Ann", "", "10", "30", "1", "1"}));
    // Nothing here has opened descriptor 700 yet. READDOOR ends the run on a descriptor that is
    // not open, but the report only remarks on it and lets the file pass.
    Explanation e = explain_drop_file(path, Settings{});
    EXPECT_TRUE(e.session_can_start) << e.text;
    EXPECT_NE(e.text.find("socket, descriptor 700 (not open here; the board leaves it open for "
                          "the door); PARCELON_SOCKET: plain\n"),
              std::string::npos)
        << e.text;

    // Puts a copy of standard error on 700, so the number is open but, as long as standard error
    // is a file, pipe or terminal, not a socket. If dup2 fails, the rest would test nothing, hence
    // the ASSERT.
    ASSERT_EQ(dup2(2, 700), 700);
    e = explain_drop_file(path, Settings{});
    // Closed before the checks, so the descriptor does not stay open for later tests whatever
    // their outcome.
    close(700);
    EXPECT_FALSE(e.session_can_start) << e.text;
    EXPECT_NE(e.text.find("Refused    line 2: descriptor 700 is not a socket\n"), std::string::npos)
        << e.text;
}

}  // namespace
}  // namespace parcelon
