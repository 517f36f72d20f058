#include "session/readdoor.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drop_dir.h"

namespace parcelon {
namespace {

using testing::dos_text;
using testing::DropDir;
using testing::FreshDoor;

// Runs READDOOR on a door whose window is open, as start-up leaves it.
struct Reader : FreshDoor {
    Reader() { support::WINOPEN(door.screen, door.window, 1, 0, 1, 1, 23, 80, door.window_result); }
    DOORINFO read(const std::string& command_line) {
        DOORINFO info;
        try {
            READDOOR(door, command_line, info);
        } catch (const SessionEnd& end) {
            ended = true;
            notice = end.notice;
        }
        return info;
    }
};

void expect_entries(const DOORINFO& info, const DOORINFO& want) {
    EXPECT_EQ(info.name, want.name);
    EXPECT_EQ(info.irq, want.irq);
    EXPECT_EQ(info.port, want.port);
    EXPECT_EQ(info.speed, want.speed);
    EXPECT_EQ(info.display_mode, want.display_mode);
    EXPECT_EQ(info.time_allowed, want.time_allowed);
}

// One row per way real boards write these files.
TEST(Readdoor, DropFileStyles) {
    struct Case {
        const char* style;
        const char* keyword;
        std::string bytes;
        DOORINFO want;
    } cases[] = {
        {"RBBS, CR LF, 13 lines, speed with line format",
         "RBBS",
         dos_text({"NIGHT OWL BBS", "SYS", "OP", "COM1", "2400 BAUD,N,8,1", "0", "JOHN", "SMITH",
                   "SPRINGFIELD", "1", "10", "45", "-1"}),
         {"JOHN SMITH", "0", "1", "2400", "C", "00:45:00"}},
        {"RBBS, LF only, 12 lines, mixed case, bare speed, trailing blanks",
         "RBBS",
         dos_text({"Night Owl BBS", "Sys", "Op", "COM2  ", "38400", "0", "John  ", "Smith  ",
                   "Springfield", "0", "10", "30"},
                  "\n"),
         {"JOHN SMITH", "0", "2", "38400", "M", "00:30:00"}},
        {"RBBS, local login: COM0, one-word alias, line 8 empty",
         "RBBS",
         dos_text({"NIGHT OWL BBS", "SYS", "OP", "COM0", "0 BAUD,N,8,1", "0", "Wizard", "", "LOCAL",
                   "1", "100", "5"}),
         {"WIZARD", "0", "0", "0", "C", "00:05:00"}},
        {"RBBS, alias with a blank-only line 8",
         "RBBS",
         dos_text({"B", "S", "O", "COM3", "9600 BAUD,N,8,1", "0", "Gandalf  ", "   ", "X", "1", "5",
                   "20"}),
         {"GANDALF", "0", "3", "9600", "C", "00:20:00"}},
        {"RBBS, DOS end-of-file mark right after the last line, graphics 2, long time",
         "RBBS",
         dos_text(
             {"B", "S", "O", "COM1", "14400 BAUD,N,8,1", "0", "ADA", "LOVELACE", "X", "2", "5"}) +
             "150\x1a\r\nJUNK\r\n",
         {"ADA LOVELACE", "0", "1", "14400", "M", "02:30:00"}},
        {"RBBS, last line without a line end",
         "RBBS",
         dos_text(
             {"B", "S", "O", "COM4", "2400 BAUD,N,8,1", "0", "ADA", "LOVELACE", "X", "1", "5"}) +
             "59",
         {"ADA LOVELACE", "0", "4", "2400", "C", "00:59:00"}},
        {"SPITFIRE, CR LF",
         "SPITFIRE",
         dos_text({"NIGHT OWL BBS", "Jane Doe", "x", "x", "9600", "1", "20", "x", "x", "TRUE"}),
         {"JANE DOE", "0", "1", "9600", "C", "00:20:00"}},
        {"SPITFIRE, LF only, trailing blanks, mixed-case True",
         "SPITFIRE",
         dos_text(
             {"NIGHT OWL BBS", "jane doe  ", "x", "x", "14400  ", "2 ", "07", "x", "x", "True"},
             "\n"),
         {"JANE DOE", "0", "2", "14400", "M", "00:07:00"}},
        {"SPITFIRE, FALSE and a lone CR between lines",
         "SPITFIRE",
         dos_text({"B", "Jane", "x", "x", "300", "1", "5", "x", "x", "FALSE"}, "\r"),
         {"JANE", "0", "1", "300", "M", "00:05:00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        DropDir dir;
        std::string path = dir.write("node1/dropfile.def", c.bytes);
        Reader r;
        DOORINFO info = r.read(path + " " + c.keyword);
        EXPECT_FALSE(r.ended) << r.notice;
        expect_entries(info, c.want);
    }
}

TEST(Readdoor, ShortFilesGiveEmptyEntries) {
    DropDir dir;
    std::string path = dir.write("short.def", dos_text({"B", "S", "O", "CO", "2400"}));
    Reader r;
    DOORINFO info = r.read(path + " RBBS");
    EXPECT_FALSE(r.ended);
    // Line 4 shorter than four characters: no port. No line 12: nothing between the colons.
    expect_entries(info, {"", "0", "", "2400", "M", "00::00"});
}

// The RBBS port is one character cut from line 4; it is upper-cased like every other port.
TEST(Readdoor, RbbsPortInLowerCaseIsUpperCased) {
    DropDir dir;
    std::string path = dir.write(
        "d.def", dos_text({"B", "S", "O", "coma", "2400", "0", "ADA", "", "X", "1", "5", "30"}));
    Reader r;
    EXPECT_EQ(r.read(path + " RBBS").port, "A");
    EXPECT_FALSE(r.ended);
}

TEST(Readdoor, KeywordRules) {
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
        const char* irq;
    } cases[] = {
        {"keyword in lower case", "d.def", &rbbs, " rbbs", "RBBS NAME", "0"},
        {"keyword before other words", "d.def", &rbbs, " /N RBBS /X", "RBBS NAME", "0"},
        {"SPITFIRE file in a directory called RBBS: the RBBS layout wins", "rbbs/door.sys",
         &spitfire, " SPITFIRE", "40 X", "0"},
        {"both keywords on the line", "d.def", &rbbs, " SPITFIRE RBBS", "RBBS NAME", "0"},
        {"IRQ and one digit", "d.def", &rbbs, " RBBS IRQ5", "RBBS NAME", "5"},
        {"IRQ in lower case", "d.def", &rbbs, " RBBS irq7", "RBBS NAME", "7"},
        {"IRQ10 gives one character", "d.def", &rbbs, " RBBS IRQ10", "RBBS NAME", "1"},
        {"IRQ ending the line", "d.def", &rbbs, " RBBS IRQ", "RBBS NAME", ""},
        {"IRQ inside the path counts first", "irqs/d.def", &rbbs, " RBBS IRQ4", "RBBS NAME", "S"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DropDir dir;
        std::string path = dir.write(c.file, *c.bytes);
        Reader r;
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
    EXPECT_EQ(r.read(path + " rbbs").name, "ADA");
    EXPECT_FALSE(r.ended);

    // Spelt differently from the file on disk, a path names another file.
    std::string other = "home/bbs/NODE1/DORINFO1.DEF";
    Reader wrong;
    wrong.read(other + " RBBS");
    EXPECT_TRUE(wrong.ended);
    EXPECT_EQ(wrong.notice, "Door Data File Not Found!");
}

TEST(Readdoor, BareNameInTheCurrentDirectoryMatchesAnyCase) {
    DropDir dir;
    dir.write("DORINFO1.DEF",
              dos_text({"B", "S", "O", "COM1", "2400", "0", "ADA", "", "X", "1", "5", "30"}));
    Reader r;
    EXPECT_EQ(r.read("dorinfo1.def RBBS").name, "ADA");
    EXPECT_FALSE(r.ended);
}

TEST(Readdoor, FormatMissingEndsTheRunWithoutReading) {
    DropDir dir;
    std::string path = dir.write("d.def", "B\r\nNAME\r\n");
    for (const std::string& line :
         std::vector<std::string>{path, path + " ", path + " DOORSYS IRQ4", "LOCAL "}) {
        SCOPED_TRACE(line);
        Reader r;
        r.door.screen.at(5, 5).ch = 'Z';  // something already on screen
        r.read(line);
        EXPECT_TRUE(r.ended);
        EXPECT_EQ(r.notice, "Door Format Missing in Command Line.");
        EXPECT_EQ(r.screen_row(1), "Door Format Missing in Command Line.");
        EXPECT_EQ(r.screen_row(6), "");
        EXPECT_EQ(r.fake.console.bells, 0);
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
    dir.write("sub/placeholder", "");
    ASSERT_EQ(mkfifo("pipe.def", 0644), 0);
    struct Case {
        const char* what;
        std::string line;
        std::string notice;
    } cases[] = {
        {"no such file", "missing.def RBBS", "Door Data File Not Found!"},
        {"a directory", "sub SPITFIRE", "Door Data File Not Found! (sub: Is a directory)"},
        {"keyword only", "RBBS", "Door Data File Not Found!"},
        {"a pipe", "pipe.def RBBS", "Door Data File Not Found! (pipe.def: not a regular file)"},
        {"a device", "/dev/zero RBBS", "Door Data File Not Found! (/dev/zero: not a regular file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r;
        r.read(c.line);
        EXPECT_TRUE(r.ended);
        EXPECT_EQ(r.notice, c.notice);
        EXPECT_EQ(r.screen_row(1), "Door Data File Not Found!");
        EXPECT_EQ(r.fake.console.bells, 1);
        EXPECT_GE(r.fake.console.presents, 1);
        EXPECT_TRUE(r.fake.line.sent.empty());
    }
}

TEST(MinutesToClockText, Counts) {
    struct Case {
        const char* minutes;
        const char* clock;
    } cases[] = {
        {"45", "00:45:00"},
        {"05", "00:05:00"},
        {"5", "00:05:00"},
        {"0", "00:00:00"},
        {"59", "00:59:00"},
        {"60", "01:00:00"},
        {"90", "01:30:00"},
        {"150", "02:30:00"},
        {"007", "00:07:00"},
        {" 45 ", "00:45:00"},
        {"1439", "23:59:00"},
        {"1440", "23:59:00"},
        {"99999999999999999999", "23:59:00"},
        {"", "00::00"},
        {"abc", "00:abc:00"},
        {"-5", "00:-5:00"},
        {"4 5", "00:4 5:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(minutes_to_clock_text(c.minutes), c.clock) << "'" << c.minutes << "'";
    }
}

}  // namespace
}  // namespace parcelon
