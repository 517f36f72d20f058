/*
 * Feeds drop files of six layouts to READDOOR and checks the entries it fills in, or the notice it
 * ends the run with. The file tests write into a scratch directory, build a door on the fake
 * platform, and pass a command line made of a relative path and the words after it. READDOOR
 * reports an unusable file by throwing SessionEnd, which the reader here turns into a flag and a
 * text, so that a test can go on to look at the screen, the bell count and the line. The last
 * tests call the time conversions directly, without a file.
 */
#include "session/readdoor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "drop_dir.h"
#include "platform/socket_pair.h"

namespace parcelon {
namespace {

using testing::dos_text;
using testing::DropDir;
using testing::FreshDoor;

// Runs READDOOR on a door whose window is open, as start-up leaves it.
struct Reader : FreshDoor {
    Reader() {
        int16_t result = 0;
        // Rows 1 to 23 become the window. Until a window is open, WINPRINT refuses with -11 and
        // writes nothing.
        screen::WINOPEN(door.local.screen, door.local.window, 1, 0, 1, 1, 23, 80, result);
    }
    DOORINFO read(const std::string& command_line) {
        DOORINFO info;
        // Only SessionEnd is caught, so any other exception still fails the test. After an early
        // end, info holds whatever was set before the throw; look at ended before relying on it.
        try {
            READDOOR(door, command_line, info);
        } catch (const SessionEnd& end) {
            ended = true;
            notice = end.notice;
        }
        return info;
    }
};

// The entries a test expects; how the line is reached defaults to the port setting.
struct Entries {
    // The defaults suit layouts that give a port number and no node, so such rows stop after the
    // time. Rows for a socket, serial handle or local login name the comm type, and rows with a
    // node must also spell out the handle, as in kPort, -1, "4".
    Entries(std::string name, std::string irq, std::string port, std::string speed,
            std::string display_mode, std::string time_allowed,
            CommType comm_type = CommType::kPort, int comm_handle = -1, std::string node = "")
        : name(std::move(name)),
          irq(std::move(irq)),
          port(std::move(port)),
          speed(std::move(speed)),
          display_mode(std::move(display_mode)),
          time_allowed(std::move(time_allowed)),
          comm_type(comm_type),
          comm_handle(comm_handle),
          node(std::move(node)) {}
    std::string name, irq, port, speed, display_mode, time_allowed;
    CommType comm_type;
    int comm_handle;
    std::string node;
};

void expect_entries(const DOORINFO& info, const Entries& want) {
    EXPECT_EQ(info.name, want.name);
    EXPECT_EQ(info.irq, want.irq);
    EXPECT_EQ(info.port, want.port);
    EXPECT_EQ(info.speed, want.speed);
    EXPECT_EQ(info.display_mode, want.display_mode);
    EXPECT_EQ(info.time_allowed, want.time_allowed);
    // Compared as int so that a mismatch prints the number of the comm type.
    EXPECT_EQ(static_cast<int>(info.comm_type), static_cast<int>(want.comm_type));
    EXPECT_EQ(info.comm_handle, want.comm_handle);
    EXPECT_EQ(info.node, want.node);
}

// A DOOR.SYS file: the lines the door reads as given, every other line of the 52 (or 31)
// holding what boards put there.
std::string doorsys_text(const char* port, const char* speed, const char* node, const char* name,
                         const char* minutes, const char* graphics, int line_count = 52,
                         const char* end = "\r\n") {
    std::string text;
    for (int n = 1; n <= line_count; ++n) {
        // The cases are the 1-based line numbers of the file, the same numbers that the notices
        // quote.
        switch (n) {
            case 1:
                text += port;
                break;
            case 2:
                text += speed;
                break;
            case 4:
                text += node;
                break;
            case 10:
                text += name;
                break;
            case 18:
                text += "2700";
                break;  // seconds left: not what the door reads
            case 19:
                text += minutes;
                break;
            case 20:
                text += graphics;
                break;
            default:
                // Even lines get Y and odd ones 0, so a neighbour read in place of a name or speed
                // gives a wrong entry.
                text += n % 2 == 0 ? "Y" : "0";
                break;
        }
        text += end;
    }
    return text;
}

// A CHAIN.TXT file of 30 lines: the ones the door reads as given, the others as boards fill
// them.
std::string chain_text(const char* alias, const char* real, const char* ansi, const char* remote,
                       const char* seconds, const char* speed, const char* port,
                       const char* end = "\n") {
    // The board's lines, '|' between them; the door's own are put in below.
    std::vector<std::string> lines;
    std::istringstream board(
        "12|alias|real||33|M|    100.00|01/02/27|80|25|50|0|0|ansi|remote|seconds|/bbs/gfiles/|"
        "/bbs/data/|NODE1.LOG|speed|port|Night Owl BBS|The Sysop|0|60|0|0|0|0|8N1");
    for (std::string line; std::getline(board, line, '|');) {
        lines.push_back(line);
    }
    const std::pair<int, const char*> given[] = {
        {2, alias}, {3, real}, {14, ansi}, {15, remote}, {16, seconds}, {20, speed}, {21, port}};
    for (const auto& [number, text] : given) {
        // The numbers count lines from 1 and the vector from 0. A number past the 30 lines above
        // would write outside the vector.
        lines[number - 1] = text;
    }
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line + end;
    }
    return bytes;
}

// A DOORFILE.SR file, all of its eight lines.
std::string doorfile_text(const char* name, const char* ansi, const char* speed, const char* port,
                          const char* minutes, const char* real, const char* end = "\n") {
    return dos_text({name, ansi, "1", "25", speed, port, minutes, real}, end);
}

// One row per way real boards write these files.
TEST(Readdoor, DropFileStyles) {
    struct Case {
        const char* style;
        const char* file;  // relative to the test directory
        const char* tail;  // after the path: the keyword, if any
        std::string bytes;
        Entries want;
    } cases[] = {
        {"RBBS, CR LF, 13 lines, speed with line format",
         "node1/dropfile.def",
         " RBBS",
         dos_text({"NIGHT OWL BBS", "SYS", "OP", "COM1", "2400 BAUD,N,8,1", "0", "JOHN", "SMITH",
                   "SPRINGFIELD", "1", "10", "45", "-1"}),
         {"JOHN SMITH", "0", "1", "2400", "C", "00:45:00"}},
        {"RBBS, LF only, 12 lines, mixed case, bare speed, trailing blanks",
         "node1/dropfile.def",
         " RBBS",
         dos_text({"Night Owl BBS", "Sys", "Op", "COM2  ", "38400", "0", "John  ", "Smith  ",
                   "Springfield", "0", "10", "30"},
                  "\n"),
         {"JOHN SMITH", "0", "2", "38400", "M", "00:30:00"}},
        {"RBBS, local login: COM0, one-word alias, line 8 empty",
         "node1/dropfile.def",
         " RBBS",
         dos_text({"NIGHT OWL BBS", "SYS", "OP", "COM0", "0 BAUD,N,8,1", "0", "Wizard", "", "LOCAL",
                   "1", "100", "5"}),
         {"WIZARD", "0", "0", "0", "C", "00:05:00"}},
        {"RBBS, alias with a blank-only line 8",
         "node1/dropfile.def",
         " RBBS",
         dos_text({"B", "S", "O", "COM3", "9600 BAUD,N,8,1", "0", "Gandalf  ", "   ", "X", "1", "5",
                   "20"}),
         {"GANDALF", "0", "3", "9600", "C", "00:20:00"}},
        {"RBBS, DOS end-of-file mark right after the last line, graphics 2, long time",
         "node1/dropfile.def",
         " RBBS",
         dos_text(
             {"B", "S", "O", "COM1", "14400 BAUD,N,8,1", "0", "ADA", "LOVELACE", "X", "2", "5"}) +
             "150\x1a\r\nJUNK\r\n",
         {"ADA LOVELACE", "0", "1", "14400", "M", "02:30:00"}},
        {"RBBS, last line without a line end",
         "node1/dropfile.def",
         " RBBS",
         dos_text(
             {"B", "S", "O", "COM4", "2400 BAUD,N,8,1", "0", "ADA", "LOVELACE", "X", "1", "5"}) +
             "59",
         {"ADA LOVELACE", "0", "4", "2400", "C", "00:59:00"}},
        {"SPITFIRE, CR LF",
         "node1/dropfile.def",
         " SPITFIRE",
         dos_text({"NIGHT OWL BBS", "Jane Doe", "x", "x", "9600", "1", "20", "x", "x", "TRUE"}),
         {"JANE DOE", "0", "1", "9600", "C", "00:20:00"}},
        {"SPITFIRE, LF only, trailing blanks, mixed-case True",
         "node1/dropfile.def",
         " SPITFIRE",
         dos_text(
             {"NIGHT OWL BBS", "jane doe  ", "x", "x", "14400  ", "2 ", "07", "x", "x", "True"},
             "\n"),
         {"JANE DOE", "0", "2", "14400", "M", "00:07:00"}},
        {"SPITFIRE, FALSE and a lone CR between lines",
         "node1/dropfile.def",
         " SPITFIRE",
         dos_text({"B", "Jane", "x", "x", "300", "1", "5", "x", "x", "FALSE"}, "\r"),
         {"JANE", "0", "1", "300", "M", "00:05:00"}},
        {"SPITFIRE, blanks around and inside the name",
         "node1/SFDOORS.DAT",
         " SPITFIRE",
         dos_text({"B", "  Jane   van  Doe ", "x", "x", "2400", "1", "30", "x", "x", "TRUE"}),
         {"JANE VAN DOE", "0", "1", "2400", "C", "00:30:00"}},
        {"DOOR32.SYS keyword, telnet, CR LF, alias",
         "node3/DOOR32.SYS",
         " DOOR32",
         dos_text({"2", "7", "38400", "Night Owl BBS 1.0", "12", "Jane Doe", "Nightowl", "50", "45",
                   "1", "3"}),
         {"NIGHTOWL", "0", "7", "38400", "C", "00:45:00", CommType::kTelnet, 7, "3"}},
        {"door32.sys in lower case, no keyword, LF only, serial, no alias",
         "node2/door32.sys",
         "",
         dos_text({"1", "4", "19200", "BBS", "3", "  Ada   Lovelace ", "", "10", "120", "0", "2"},
                  "\n"),
         {"ADA LOVELACE", "0", "4", "19200", "M", "02:00:00", CommType::kSerial, 4, "2"}},
        {"Door32.Sys in mixed case, local, RIP and a blank-only alias, Ctrl-Z at the end",
         "Door32.Sys",
         "",
         dos_text({"0", "0", "0", "BBS", "1", "Sysop Sam", "   ", "255", "5", "3", "1"}) + "\x1a",
         {"SYSOP SAM", "0", "0", "0", "C", "00:05:00", CommType::kLocal, -1, "1"}},
        {"DOOR32.SYS under another name with its keyword in lower case, blanks around numbers",
         "node1/dropfile.def",
         " door32",
         dos_text({" 2 ", " 12 ", "0", "BBS", "1", "", "Cat", "10", " 30 ", " 4", "5"}),
         {"CAT", "0", "12", "0", "C", "00:30:00", CommType::kTelnet, 12, "5"}},
        {"DOOR.SYS, 52 lines CR LF, colour",
         "node4/DOOR.SYS",
         " DOORSYS",
         doorsys_text("COM2:", "57600", "4", "John  Smith", "40", "GR"),
         {"JOHN SMITH", "0", "2", "57600", "C", "00:40:00", CommType::kPort, -1, "4"}},
        {"door.sys in lower case, no keyword, 31 lines LF, plain",
         "node1/door.sys",
         "",
         doorsys_text("COM1:", "2400", "1", "mary jones", "15", "NG", 31, "\n"),
         {"MARY JONES", "0", "1", "2400", "M", "00:15:00", CommType::kPort, -1, "1"}},
        {"DOOR.SYS of a local login: COM0:, 7E",
         "DOOR.SYS",
         "",
         doorsys_text("COM0:", "0", "1", "Sysop", "60", "7E"),
         {"SYSOP", "0", "0", "0", "M", "01:00:00", CommType::kLocal, -1, "1"}},
        {"DOOR.SYS with a bare port number and lower-case gr",
         "x/DOOR.SYS",
         " doorsys",
         doorsys_text("3", "9600", "2", "Bob", "20", "gr"),
         {"BOB", "0", "3", "9600", "C", "00:20:00", CommType::kPort, -1, "2"}},
        {"chain.txt by its name, as WWIV writes it: LF, seconds with a fraction, alias",
         "node1/chain.txt",
         "",
         chain_text("Nightowl", "Jane Doe", "1", "1", "   2225.78", "38400", "1"),
         {"NIGHTOWL", "0", "1", "38400", "C", "00:37:00"}},
        {"CHAIN.TXT keyword, no alias: the real name, plain, whole seconds",
         "node2/drop.txt",
         " chain",
         chain_text("", "Ada  Lovelace", "0", "1", "2700", "2400", "2", "\r\n"),
         {"ADA LOVELACE", "0", "2", "2400", "M", "00:45:00"}},
        {"CHAIN.TXT of a console login: line 15 is 0, speed KB",
         "CHAIN.TXT",
         "",
         chain_text("Sysop", "Sam", "1", "0", "3600.00", "KB", "0"),
         {"SYSOP", "0", "0", "KB", "C", "01:00:00", CommType::kLocal}},
        {"doorfile.sr by its name, as Synchronet writes it: ANSI with a trailing blank",
         "node1/doorfile.sr",
         "",
         doorfile_text("Nightowl", "1 ", "38400", "2", "45", "Jane Doe"),
         {"NIGHTOWL", "0", "2", "38400", "C", "00:45:00"}},
        {"DOORFILE.SR keyword, no handle: the real name, ANSI unknown (-1)",
         "node1/DOORFILE.SR",
         " DOORFILE",
         doorfile_text("", "-1", "2400", "1", "30", "Ada Lovelace", "\r\n"),
         {"ADA LOVELACE", "0", "1", "2400", "M", "00:30:00"}},
        {"DOORFILE.SR of a console login: port 0, speed 0, time unknown (-1)",
         "DoorFile.Sr",
         "",
         doorfile_text("Sysop", "0", "0", "0", "-1", "Sysop"),
         {"SYSOP", "0", "0", "0", "M", "24:00:00", CommType::kLocal}},
    };
    // The sockets the DOOR32.SYS rows name, as the board leaves them open.
    const testing::SocketAt socket7(7);
    // Both sockets must stay open until the loop ends, because READDOOR checks that a telnet
    // descriptor is open and is a socket.
    const testing::SocketAt socket12(12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        DropDir dir;
        // The path returned is relative to the scratch directory, and the tail adds the keyword or
        // nothing.
        std::string path = dir.write(c.file, c.bytes);
        // A new reader per row starts with ended false and an untouched screen.
        Reader r;
        DOORINFO info = r.read(path + c.tail);
        // Printing the notice on failure tells which line of the file was refused.
        EXPECT_FALSE(r.ended) << r.notice;
        expect_entries(info, c.want);
    }
}

TEST(Readdoor, ShortFilesGiveEmptyEntries) {
    DropDir dir;
    std::string path = dir.write(
        "short.def", dos_text({"B", "S", "O", "CO", "2400", "", "ADA", "", "", "", "", "30"}));
    Reader r;
    DOORINFO info = r.read(path + " RBBS");
    EXPECT_FALSE(r.ended) << r.notice;
    // Line 4 shorter than four characters: no port. Line 10 empty: plain text.
    expect_entries(info, {"ADA", "0", "", "2400", "M", "00:30:00"});
}

// What no session can run on ends the start-up before the line is opened, with one notice
// that names the file and the line to look at.
TEST(Readdoor, UnusableFileEndsTheRunNamingTheFileAndTheLine) {
    int pipe_fds[2];
    // The read end of this pipe is a descriptor that is open but no socket, for the row that needs
    // one. O_CLOEXEC keeps it from being passed to a program started by exec.
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    const int pipe_end = pipe_fds[0];
    const auto rbbs = [](const char* first, const char* last, const char* minutes) {
        return dos_text({"B", "S", "O", "COM1", "2400", "0", first, last, "X", "1", "5", minutes});
    };
    const auto door32 = [](const char* type, const char* handle, const char* real,
                           const char* alias, const char* minutes) {
        return dos_text({type, handle, "38400", "BBS", "1", real, alias, "10", minutes, "1", "1"});
    };
    struct Case {
        const char* what;
        const char* tail;
        std::string bytes;
        std::string problem;  // after "Door Data File <path>, "
    } cases[] = {
        {"minutes that are letters", " RBBS", rbbs("ADA", "", "abc"),
         "line 12: no whole number of minutes left."},
        {"minutes left empty", " RBBS", rbbs("ADA", "", ""),
         "line 12: no whole number of minutes left."},
        {"no minutes line at all", " RBBS",
         dos_text({"B", "S", "O", "COM1", "2400", "0", "ADA", "", "X", "1"}),
         "line 12: no whole number of minutes left."},
        {"minutes with a plus sign", " SPITFIRE",
         dos_text({"B", "Jane", "x", "x", "9600", "1", "+5", "x", "x", "TRUE"}),
         "line 7: no whole number of minutes left."},
        {"CHAIN.TXT seconds that are letters", " CHAIN",
         chain_text("Cat", "", "1", "1", "lots", "2400", "1"),
         "line 16: no number of seconds left."},
        {"CHAIN.TXT with neither alias nor real name", " CHAIN",
         chain_text(" ", "", "1", "1", "60", "2400", "1"), "line 2: no user name."},
        {"DOORFILE.SR with neither name", " DOORFILE",
         doorfile_text("", "1", "2400", "1", "30", " "), "line 1: no user name."},
        {"DOORFILE.SR cut short before its minutes", " DOORFILE",
         dos_text({"Cat", "1", "1", "25", "2400", "1"}),
         "line 7: no whole number of minutes left."},
        {"a socket descriptor of -1", " DOOR32", door32("2", "-1", "Ann", "", "30"),
         "line 2: descriptor -1: no connection handed over."},
        {"a socket descriptor that is not open", " DOOR32", door32("2", "900", "Ann", "", "30"),
         "line 2: descriptor 900 is not open."},
        {"a socket descriptor that is a pipe", " DOOR32",
         door32("2", std::to_string(pipe_end).c_str(), "Ann", "", "30"),
         "line 2: descriptor " + std::to_string(pipe_end) + " is not a socket."},
        {"a fraction of minutes", " DOOR32", door32("2", "5", "Ann", "", "4.5"),
         "line 9: no whole number of minutes left."},
        {"digits apart", " DOORSYS", doorsys_text("COM1:", "2400", "1", "Bob", "4 5", "GR"),
         "line 19: no whole number of minutes left."},
        {"blank-only names", " RBBS", rbbs("   ", " ", "30"), "line 7: no user name."},
        {"no name in DOOR.SYS", " DOORSYS", doorsys_text("COM1:", "2400", "1", "", "30", "GR"),
         "line 10: no user name."},
        {"neither alias nor real name", " DOOR32", door32("2", "5", " ", "", "30"),
         "line 6: no user name."},
        {"an unknown comm type", " DOOR32", door32("3", "5", "Ann", "", "30"),
         "line 1: comm type not 0 (local), 1 (serial) or 2."},
        {"a comm type that is no number", " DOOR32", door32("telnet", "5", "Ann", "", "30"),
         "line 1: comm type not 0 (local), 1 (serial) or 2."},
        {"telnet without a descriptor", " DOOR32", door32("2", "", "Ann", "", "30"),
         "line 2: no descriptor number."},
        {"serial with a descriptor that is no number", " DOOR32",
         door32("1", "COM1", "Ann", "", "30"), "line 2: no descriptor number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DropDir dir;
        // The name "drop" stands for no layout, so the keyword in the tail alone decides how the
        // file is read.
        std::string path = dir.write("n1/drop", c.bytes);
        Reader r;
        // The entries are ignored; only the way the run ended matters here.
        r.read(path + c.tail);
        EXPECT_TRUE(r.ended);
        const std::string notice = "Door Data File " + path + ", " + c.problem;
        EXPECT_EQ(r.notice, notice);
        // The screen shows the same text that the exception carries. The short path matters: with
        // the unknown comm type the notice is 73 characters long, so it still fits one row of 80
        // columns.
        EXPECT_EQ(r.screen_row(1), notice);
        EXPECT_EQ(r.fake.console.bells, 1);
        // The run must end on the sysop's side alone: the line is never opened and nothing is sent
        // to the caller.
        EXPECT_EQ(r.fake.line.open_count, 0);
        EXPECT_TRUE(r.fake.line.sent.empty());
    }
    // The pipe can go only after the loop, since one row needs its read end open.
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

// A local login needs no descriptor: DOOR32.SYS comm type 0 with an empty line 2 is whole.
TEST(Readdoor, LocalDoor32NeedsNoDescriptor) {
    DropDir dir;
    std::string path = dir.write(
        "door32.sys", dos_text({"0", "", "0", "BBS", "1", "Ann", "", "10", "30", "1", "1"}));
    Reader r;
    DOORINFO info = r.read(path);
    EXPECT_FALSE(r.ended) << r.notice;
    expect_entries(info, {"ANN", "0", "0", "0", "C", "00:30:00", CommType::kLocal, -1, "1"});
}

// The RBBS port is one character cut from line 4; it is upper-cased like every other port.
TEST(Readdoor, RbbsPortInLowerCaseIsUpperCased) {
    DropDir dir;
    std::string path = dir.write(
        "d.def", dos_text({"B", "S", "O", "coma", "2400", "0", "ADA", "", "X", "1", "5", "30"}));
    Reader r;
    // The fourth character of "coma" is the letter a. It is passed on as "A", not refused,
    // although it is no digit.
    EXPECT_EQ(r.read(path + " RBBS").port, "A");
    EXPECT_FALSE(r.ended);
}

TEST(Readdoor, KeywordRules) {
    // Twelve lines long, so that it also passes as an RBBS file. Read with the wrong layout it
    // would give the name "40 X" and 50 minutes, which the name check catches, rather than a
    // notice about missing minutes.
    const std::string spitfire =
        dos_text({"B", "SPIT NAME", "x", "x", "9600", "3", "40", "x", "x", "TRUE", "x", "50"});
    const std::string rbbs = dos_text(
        {"B", "S", "O", "COM2", "2400 BAUD,N,8,1", "0", "RBBS", "NAME", "X", "1", "5", "30"});
    struct Case {
        const char* what;
        const char* file;  // relative to the test directory
        const std::string* bytes;
        const char* tail;  // after the path
        const char* name;
        // The one character after IRQ: IRQ5 gives 5 and IRQ10 gives 1. With IRQ at the end of the
        // line the entry is empty, and without the word it is "0".
        const char* irq;
    } cases[] = {
        {"keyword in lower case", "d.def", &rbbs, " rbbs", "RBBS NAME", "0"},
        {"keyword before other words", "d.def", &rbbs, " /N RBBS /X", "RBBS NAME", "0"},
        {"SPITFIRE file in a directory called RBBS: the path names no layout", "rbbs/SFDOORS.DAT",
         &spitfire, " SPITFIRE", "SPIT NAME", "0"},
        {"a directory name that holds the keyword", "x/rbbs-nodes/SFDOORS.DAT", &spitfire,
         " SPITFIRE", "SPIT NAME", "0"},
        {"a file called DOOR.SYS read by the keyword it is given", "DOOR.SYS", &spitfire,
         " SPITFIRE", "SPIT NAME", "0"},
        {"a file called door32.sys read by the keyword it is given", "n/door32.sys", &rbbs, " RBBS",
         "RBBS NAME", "0"},
        {"both keywords on the line", "d.def", &rbbs, " SPITFIRE RBBS", "RBBS NAME", "0"},
        {"IRQ and one digit", "d.def", &rbbs, " RBBS IRQ5", "RBBS NAME", "5"},
        {"IRQ in lower case", "d.def", &rbbs, " RBBS irq7", "RBBS NAME", "7"},
        {"IRQ10 gives one character", "d.def", &rbbs, " RBBS IRQ10", "RBBS NAME", "1"},
        {"IRQ ending the line", "d.def", &rbbs, " RBBS IRQ", "RBBS NAME", ""},
        {"IRQ inside the path is no keyword", "irqs/d.def", &rbbs, " RBBS IRQ4", "RBBS NAME", "4"},
        {"IRQ only inside the path", "irq9/d.def", &rbbs, " RBBS", "RBBS NAME", "0"},
        {"keywords among other words and blanks", "d.def", &rbbs, "   IRQ3   RBBS  ", "RBBS NAME",
         "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DropDir dir;
        std::string path = dir.write(c.file, *c.bytes);
        Reader r;
        // Some of these paths hold "rbbs" or "irq" themselves. The search for keywords has to
        // begin after the path, or "irq9/d.def RBBS" would give 9 instead of 0.
        DOORINFO info = r.read(path + c.tail);
        EXPECT_FALSE(r.ended) << r.notice;
        EXPECT_EQ(info.name, c.name);
        EXPECT_EQ(info.irq, c.irq);
    }
}

TEST(Readdoor, PathKeepsItsLetterCase) {
    DropDir dir;
    const std::string bytes =
        dos_text({"B", "S", "O", "COM1", "2400", "0", "ADA", "", "X", "1", "5", "30"});
    std::string path = dir.write("home/bbs/Node1/dorinfo1.def", bytes);
    Reader r;
    // The keyword may be in any case, but upper-casing the whole command line to find it would
    // spoil this path on a file system that tells case apart.
    EXPECT_EQ(r.read(path + " rbbs").name, "ADA");
    EXPECT_FALSE(r.ended);

    // Spelt differently from the file on disk, a path names another file.
    std::string other = "home/bbs/NODE1/DORINFO1.DEF";
    Reader wrong;
    // Needs a file system that tells upper from lower case; on another one this path would open
    // the same file.
    wrong.read(other + " RBBS");
    EXPECT_TRUE(wrong.ended);
    // Nothing was found to open, so the notice carries no path or reason in brackets.
    EXPECT_EQ(wrong.notice, "Door Data File Not Found!");
}

TEST(Readdoor, BareNameInTheCurrentDirectoryMatchesAnyCase) {
    DropDir dir;
    dir.write("DORINFO1.DEF",
              dos_text({"B", "S", "O", "COM1", "2400", "0", "ADA", "", "X", "1", "5", "30"}));
    Reader r;
    // The file on disk is in capitals and the command line in small letters. A name without a
    // directory is matched in any case, unlike the path with directories in
    // PathKeepsItsLetterCase.
    EXPECT_EQ(r.read("dorinfo1.def RBBS").name, "ADA");
    EXPECT_FALSE(r.ended);
}

TEST(Readdoor, FormatMissingEndsTheRunWithoutReading) {
    DropDir dir;
    // The three files exist, so for the lines that name them the missing layout is the only reason
    // to stop.
    std::string path = dir.write("d.def", "B\r\nNAME\r\n");
    dir.write("rbbs/d.def", "B\r\nNAME\r\n");
    dir.write("DOOR.SYS.OLD", "B\r\nNAME\r\n");
    // A keyword must be a whole word after the path, so RBBSX and SPITFIRE2 do not count. DOOR.SYS
    // and DOOR32.SYS name a layout only as the file itself, not as a later word, and DOOR.SYS.OLD
    // is another name. A directory called rbbs does not count either. A lone RBBS or DOORSYS is
    // taken as the path, which leaves no keyword.
    for (const std::string& line :
         std::vector<std::string>{path, path + " ", path + " RBBSX IRQ4", path + " SPITFIRE2",
                                  path + " DOOR.SYS", path + " DOOR32.SYS", "rbbs/d.def",
                                  "rbbs/d.def IRQ4", "DOOR.SYS.OLD", "LOCAL ", "RBBS", "DOORSYS"}) {
        SCOPED_TRACE(line);
        Reader r;
        // at() counts from 0, so this letter stands on row 6 as screen_row counts. The check that
        // row 6 is empty later proves that the screen was cleared before the notice was written.
        r.door.local.screen.at(5, 5).ch = 'Z';  // something already on screen
        r.read(line);
        EXPECT_TRUE(r.ended);
        EXPECT_EQ(r.notice, "Door Format Missing in Command Line.");
        EXPECT_EQ(r.screen_row(1), "Door Format Missing in Command Line.");
        EXPECT_EQ(r.screen_row(6), "");
        // A missing layout ends the run silently, while a missing or unusable file rings once.
        EXPECT_EQ(r.fake.console.bells, 0);
        // The notice must have been brought to the console at least once, not just stored in the
        // screen's memory.
        EXPECT_GE(r.fake.console.presents, 1);
        EXPECT_EQ(r.fake.line.open_count, 0);
        EXPECT_TRUE(r.fake.line.sent.empty());
    }
}

// A drop file that is missing or that cannot be read as a plain file ends the run at once: a
// pipe without a writer is not waited on, a device is not read without end. For a file that
// is there the notice adds its path and what is wrong.
TEST(Readdoor, FileNotFoundRingsAndEndsTheRun) {
    DropDir dir;
    // Writing an empty file is a short way to create the directory "sub", which one row then names
    // as its drop file.
    dir.write("sub/placeholder", "");
    // Opening a FIFO for reading normally blocks until a writer comes, so a reader that did not
    // guard against this would hang here instead of failing a check.
    ASSERT_EQ(mkfifo("pipe.def", 0644), 0);
    struct Case {
        const char* what;
        std::string line;
        std::string notice;
    } cases[] = {
        {"no such file", "missing.def RBBS", "Door Data File Not Found!"},
        {"a directory", "sub SPITFIRE", "Door Data File Not Found! (sub: Is a directory)"},
        {"no such door32.sys", "door32.sys", "Door Data File Not Found!"},
        {"a pipe", "pipe.def RBBS", "Door Data File Not Found! (pipe.def: not a regular file)"},
        {"a device", "/dev/zero RBBS", "Door Data File Not Found! (/dev/zero: not a regular file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r;
        r.read(c.line);
        EXPECT_TRUE(r.ended);
        EXPECT_EQ(r.notice, c.notice);
        // The row on the screen stays the same for every cause; the path and the reason in
        // brackets go only into the notice that SessionEnd carries.
        EXPECT_EQ(r.screen_row(1), "Door Data File Not Found!");
        EXPECT_EQ(r.fake.console.bells, 1);
        EXPECT_GE(r.fake.console.presents, 1);
        EXPECT_TRUE(r.fake.line.sent.empty());
    }
}

// Every layout's time left, as boards write it: a count stands as it is; unknown, negative or
// more than a day is a day, with a note; what is no count of that kind is none.
TEST(TimeLeft, CountsAndWhatStandsForADay) {
    // A day is 1440 minutes or 86400 seconds. 86401 seconds are noted as over a day although
    // dividing by 60 would also give 1440, so the limit is tested on the seconds. Seconds are
    // rounded down: 59 give 0 minutes, and 32767 give 546. The twenty nines do not fit 64 bits and
    // must still count as over a day. Only blanks around the number are dropped, not a tab, and a
    // fraction needs a digit before its point: "2225." passes, ".5" does not.
    struct Case {
        const char* text;
        bool seconds;
        bool valid;
        long minutes;
        const char* adjusted;
    } cases[] = {
        {"45", false, true, 45, ""},
        {"05", false, true, 5, ""},
        {" 45 ", false, true, 45, ""},
        {"0", false, true, 0, ""},
        {"1440", false, true, 1440, ""},
        {"1441", false, true, 1440, "over a day"},
        {"32767", false, true, 1440, "over a day"},
        {"99999999999999999999", false, true, 1440, "over a day"},
        {"-1", false, true, 1440, "unknown (-1)"},
        {" -1 ", false, true, 1440, "unknown (-1)"},
        {"-5", false, true, 1440, "negative"},
        {"-0", false, true, 0, ""},
        {"", false, false, 0, ""},
        {"   ", false, false, 0, ""},
        {"abc", false, false, 0, ""},
        {"+5", false, false, 0, ""},
        {"-", false, false, 0, ""},
        {"4 5", false, false, 0, ""},
        {"4.5", false, false, 0, ""},
        {"45x", false, false, 0, ""},
        {"\t45", false, false, 0, ""},
        // CHAIN.TXT counts seconds, as WWIV writes them: a fraction, blanks in front.
        {"2225.78", true, true, 37, ""},
        {"   2700.00", true, true, 45, ""},
        {"59", true, true, 0, ""},
        {"86400", true, true, 1440, ""},
        {"86401", true, true, 1440, "over a day"},
        {"32767", true, true, 546, ""},
        {"-1.00", true, true, 1440, "unknown (-1)"},
        {"-30", true, true, 1440, "negative"},
        {"2225.", true, true, 37, ""},
        {".5", true, false, 0, ""},
        {"22.25.78", true, false, 0, ""},
        {"1e5", true, false, 0, ""},
    };
    for (const Case& c : cases) {
        // The quotes make leading and trailing blanks visible in a failure message.
        SCOPED_TRACE(std::string("'") + c.text + (c.seconds ? "' seconds" : "' minutes"));
        // The unit matters for the same text: 32767 is over a day in minutes but 546 minutes when
        // read as seconds.
        const TimeLeft left = c.seconds ? read_seconds_left(c.text) : read_minutes_left(c.text);
        EXPECT_EQ(left.valid, c.valid);
        // For a text that is no count, only valid is checked; the 0 and the empty note in those
        // rows just fill the struct.
        if (c.valid) {
            EXPECT_EQ(left.minutes, c.minutes);
            EXPECT_EQ(left.adjusted, c.adjusted);
        }
    }
}

TEST(TimeLeft, ClockTextHasTwoDigitFieldsUpToADay) {
    const std::pair<long, const char*> cases[] = {
        {0, "00:00:00"},  {5, "00:05:00"},    {45, "00:45:00"},
        {90, "01:30:00"}, {1439, "23:59:00"}, {1440, "24:00:00"},
    };
    for (const auto& [minutes, clock] : cases) {
        // A full day must come out as 24:00:00 and not roll over to 00:00:00, which would look
        // like no time left. The minutes split into hours and a rest, so 90 gives 01:30:00, and
        // the seconds field is 00 in each row.
        EXPECT_EQ(minutes_to_clock_text(minutes), clock) << minutes;
    }
}

}  // namespace
}  // namespace parcelon
