/*
 * Runs start-up from a command line against a fake door and checks what the run left behind:
 * session fields, local screen, opened line, files and log. A typical test makes a DropDir and a
 * Starter, sets the fakes and calls start(), which catches the SessionEnd that closes the run and
 * keeps its notice. The fakes must be set before that call, since the whole run, up to the quit at
 * the main menu, takes place inside it.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "context/read_settings.h"
#include "msgbase/large_base.h"
#include "msgbase/msgbase.h"
#include "platform/socket_pair.h"
#include "session/drop_dir.h"
#include "support/text.h"
#include "terminal/banner.h"

namespace parcelon {
namespace {

using testing::dos_text;
using testing::DropDir;
using testing::FreshDoor;

// Adds to the fresh door one call that runs a whole session. If STARTUP returned without throwing,
// `ended` would not be set, so a test that expects an end has to check it.
struct Starter : FreshDoor {
    // Runs start-up; a session that reaches the main menu is quit there by the sysop.
    void start(const std::string& command_line) {
        // Queued beforehand, because STARTUP gives control back only when the session is over; a
        // run that ends before the menu has no use for the key.
        fake.sysop_types("3");
        try {
            STARTUP(door, command_line);
        } catch (const SessionEnd& end) {
            ended = true;
            notice = end.notice;
        }
    }
    bool reached_main_menu() const {
        return screen_text().find("Thank You for using Parcelon Door!") != std::string::npos;
    }
};

// The open arguments a console session leaves in the fake line: all zeros, so neither a port nor
// an interrupt is passed.
const std::vector<int> kNoPort = {0, 0, 0, 0, 0, 0};

// A message for JOHN SMITH: delivered (status "-", GONE.ZIP) or still waiting (KEEP.ZIP).
msgbase::MSGHEADER figures(const std::string& status) {
    msgbase::MSGHEADER header;
    header.MSGDATE = "12-01-93";
    header.MSGTIME = "09:26";
    header.TONAME = "JOHN SMITH";
    header.FROMNAME = "ADA LOVELACE";
    header.SUBJECT = "Figures";
    header.FILENAME = status == "-" ? "GONE.ZIP" : "KEEP.ZIP";
    header.KILLDATE = "01-18-2094  ";
    header.STATUS = status;
    header.ENDMARK = "Pass.";
    return header;
}

// A message base of two messages: one delivered, one still waiting.
void write_base(DropDir& dir) {
    // The delivered message goes in first, so a purge has to drop the front of the base and keep
    // what lies behind it. Each message also gets its file on disk, which lets a test tell from
    // the files whether a purge ran.
    for (const char* status : {"-", "+"}) {
        const msgbase::MSGHEADER header = figures(status);
        int64_t position = 0;
        ASSERT_EQ(msgbase::APPENDMSG(msgbase::live_set(), header, "Hello", position), msgbase::kOk);
        dir.write(header.FILENAME, "data");
    }
}

TEST(Startup, ModeDecision) {
    // Each row pairs a command line with the way it must be taken. Leading blanks and letter case
    // do not matter, but a blank after LOCAL does: "LOCAL " is no console start and fails for want
    // of a door format. UPDATE as a word of its own wins even when a drop file and its format
    // stand before it.
    enum Mode { kConsole, kMaintenance, kDoorFormatMissing, kDropFileNotFound, kMissing };
    struct Case {
        const char* command_line;
        Mode mode;
    } cases[] = {
        {"LOCAL", kConsole},
        {"local", kConsole},
        {"   Local", kConsole},
        {"LOCAL ", kDoorFormatMissing},
        {"LOCALX", kDoorFormatMissing},
        {"LOCAL UPDATE", kMaintenance},
        {"update", kMaintenance},
        {"  Update  ", kMaintenance},
        {"DORINFO1.DEF RBBS UPDATE", kMaintenance},
        // UPDATE is a word of its own: inside a path it starts no purge.
        {"bbs/updates/DORINFO1.DEF RBBS", kDropFileNotFound},
        {"/boards/autoupdate/DORINFO1.DEF RBBS", kDropFileNotFound},
        {"UPDATE.DEF RBBS", kDropFileNotFound},
        {"DORINFO1.DEF RBBS UPDATES", kDropFileNotFound},
        {"", kMissing},
        {"    ", kMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("command line '") + c.command_line + "'");
        DropDir dir;
        Starter s;
        s.fake.keyboard.set_attended(false);  // no pause at the end of a purge
        s.fake.clock.set_time("13:14:15");
        // Both modes need a delivered message in the base: one run has to remove GONE.ZIP, the
        // other shows by its presence that no purge took place.
        if (c.mode == kMaintenance || c.mode == kDropFileNotFound) {
            write_base(dir);
        }
        s.start(c.command_line);
        const Session& session = s.door.SESSION;
        // The checks up to the switch hold for every mode, failed starts included: the start time
        // is already taken and the local window already spans rows 0 to 22, counted from zero.
        EXPECT_TRUE(s.ended);
        EXPECT_EQ(session.STARTTIME, "13:14:15");
        EXPECT_EQ(session.WRAPMODE, 0);
        EXPECT_EQ(s.door.local.window.top, 0);
        EXPECT_EQ(s.door.local.window.bottom, 22);
        switch (c.mode) {
            case kConsole:
                EXPECT_TRUE(s.reached_main_menu());
                // Stored in upper case and without leading blanks, whichever of the three
                // spellings was given.
                EXPECT_EQ(session.CMDLINE, "LOCAL");
                EXPECT_EQ(session.USERNAME, "SYSOP");
                EXPECT_EQ(session.TIMEALLOWED, "00:59:00");
                EXPECT_EQ(session.DISPMODE, "C");
                EXPECT_TRUE(s.door.local.window.ansi);
                EXPECT_EQ(s.fake.line.open_args, kNoPort);
                EXPECT_FALSE(s.door.caller.carrier_armed);
                EXPECT_EQ(s.notice, "");
                break;
            case kMaintenance:
                EXPECT_FALSE(s.reached_main_menu());
                // LOCAL takes the place of the whole command line in a maintenance run, so
                // "DORINFO1.DEF RBBS UPDATE" ends up with it too, and no user name is taken from a
                // drop file.
                EXPECT_EQ(session.CMDLINE, "LOCAL");
                EXPECT_EQ(session.USERNAME, "");
                EXPECT_EQ(session.TIMEALLOWED, "00:59:00");
                EXPECT_EQ(session.DISPMODE, "C");
                EXPECT_TRUE(s.door.local.window.ansi);
                // The line is not opened at all here, not even with the zeros of a console
                // session.
                EXPECT_EQ(s.fake.line.open_count, 0);
                // The purge ran: the delivered message's file went, the waiting one stayed.
                EXPECT_FALSE(std::filesystem::exists("GONE.ZIP"));
                EXPECT_TRUE(std::filesystem::exists("KEEP.ZIP"));
                EXPECT_EQ(s.notice, "");
                break;
            case kDoorFormatMissing:
                EXPECT_FALSE(s.reached_main_menu());
                EXPECT_EQ(s.notice, "Door Format Missing in Command Line.");
                // This notice stands on the first row, whereas the one for a missing command line
                // comes below the title lines, on row 5.
                EXPECT_EQ(s.screen_row(1), "Door Format Missing in Command Line.");
                EXPECT_EQ(s.fake.line.open_count, 0);
                break;
            case kDropFileNotFound:
                EXPECT_FALSE(s.reached_main_menu());
                EXPECT_EQ(s.notice, "Door Data File Not Found!");
                // The command line is kept although its file was not found:
                // "bbs/updates/DORINFO1.DEF RBBS" is stored as "BBS/UPDATES/DORINFO1.DEF RBBS".
                EXPECT_EQ(session.CMDLINE, support::upper_case(c.command_line));
                EXPECT_TRUE(std::filesystem::exists("GONE.ZIP"));  // no purge
                EXPECT_EQ(s.fake.line.open_count, 0);
                break;
            case kMissing:
                EXPECT_FALSE(s.reached_main_menu());
                EXPECT_EQ(session.CMDLINE, "");
                EXPECT_EQ(s.notice, "Command Line Missing. Read Document Please.");
                EXPECT_EQ(s.fake.line.open_count, 0);
                break;
        }
    }
}

// A maintenance run killed after it committed its rebuild left the replacement half done; the
// next start, whatever its mode, finishes it before anything reads the base.
TEST(Startup, FinishesAPurgeThatACrashCutOff) {
    for (const char* command_line : {"LOCAL", "DORINFO1.DEF RBBS"}) {
        SCOPED_TRACE(command_line);
        DropDir dir;
        write_base(dir);
        dir.write("DORINFO1.DEF", dos_text({"B", "S", "O", "COM0", "0 BAUD,N,8,1", "0", "John",
                                            "Smith", "X", "1", "5", "45"}));
        int64_t position = 0;
        // The rebuilt set holds just the waiting message, with the same header and text as in the
        // live base, which is what a purge of write_base's two messages leaves.
        ASSERT_EQ(msgbase::APPENDMSG(msgbase::rebuild_set(), figures("+"), "Hello", position), 0);
        // The journal runs through to its END line and still has a file to delete, so start-up
        // must carry the rebuild forward, not undo it.
        dir.write(msgbase::kJournalName, "PARCELON REBUILD\nKEPT 1\nDELETE GONE.ZIP\nEND\n");
        const std::string rebuilt = testing::read_file("TEMP.DAT");
        // From here the data file is the new one, while the live index and count still speak of
        // two messages. Recovery has to go on from that point, with TEMP.DAT already gone. The
        // rebuilt bytes were read first, while they still had their temporary name.
        std::filesystem::rename("TEMP.DAT", "MESSAGES.DAT");  // the crash came after this one

        Starter s;
        s.start(command_line);
        EXPECT_EQ(testing::read_file("MESSAGES.DAT"), rebuilt);
        // The count and the index must now agree with the data file that was moved before the
        // crash: one message, one position.
        EXPECT_EQ(testing::read_file("MESSAGES.CNT"), "1      ");
        std::vector<int64_t> positions;
        ASSERT_EQ(msgbase::READINDEX("MESSAGES.NDX", positions), 0);
        EXPECT_EQ(positions, std::vector<int64_t>{129});
        EXPECT_FALSE(std::filesystem::exists("GONE.ZIP"));
        EXPECT_TRUE(std::filesystem::exists("KEEP.ZIP"));
        EXPECT_FALSE(std::filesystem::exists(msgbase::kJournalName));
        EXPECT_FALSE(std::filesystem::exists("TEMP.NDX"));
    }
}

// A base past the limits of the format (another program's, past 16 MiB) is not mended at the
// start: the sysop is told what is wrong, the log records it, and the files stay as they were.
TEST(Startup, BasePastTheLimitsIsReportedAndLeftAsItIs) {
    for (const char* command_line : {"LOCAL", "DORINFO1.DEF RBBS"}) {
        SCOPED_TRACE(command_line);
        DropDir dir;
        dir.write("DORINFO1.DEF", dos_text({"B", "S", "O", "COM0", "0 BAUD,N,8,1", "0", "John",
                                            "Smith", "X", "1", "5", "45"}));
        testing::LargeBase base{70'000, testing::DiskNames::kNone, ""};
        base.past_limits = true;
        base.write(".");
        const std::string data = testing::read_file("MESSAGES.DAT");
        const std::string index = testing::read_file("MESSAGES.NDX");

        Starter s;
        s.start(command_line);
        // A base that cannot be used does not end the session: the caller still gets to the main
        // menu.
        EXPECT_TRUE(s.reached_main_menu());
        // Compared inside EXPECT_TRUE so that a mismatch does not print two files of many
        // megabytes, as EXPECT_EQ would try to.
        EXPECT_TRUE(testing::read_file("MESSAGES.DAT") == data);
        EXPECT_TRUE(testing::read_file("MESSAGES.NDX") == index);
        const std::string line = msgbase::describe_error(msgbase::kTooLarge);
        const auto errors = testing::logged(s.fake.log, "base-error");
        // Fatal, because the next lines read the first entry; exactly one also means the error is
        // not logged again later in the run.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].at("during"), "start-up");
        EXPECT_EQ(errors[0].at("error"), line);
    }
}

TEST(Startup, MissingCommandLineNoticeOnTheLocalScreenOnly) {
    DropDir dir;
    Starter s;
    // Row 10 counted from zero is row 11 for screen_row(), which must be empty afterwards:
    // start-up has to clear what was on the screen, not just write over its top rows.
    s.door.local.screen.at(10, 10).ch = 'Z';  // left over from before
    s.start("");
    EXPECT_EQ(s.fake.console.bells, 1);
    EXPECT_GE(s.fake.console.presents, 1);
    EXPECT_EQ(s.screen_row(1), kTitleLine);
    EXPECT_EQ(s.screen_row(2), kNoticeLine);
    EXPECT_EQ(s.screen_row(3), kDashesLine);
    EXPECT_EQ(s.screen_row(4), "");
    EXPECT_EQ(s.screen_row(5), "Command Line Missing. Read Document Please.");
    EXPECT_EQ(s.screen_row(11), "");
    // Counted from zero, so the cursor rests on the row just below the notice.
    EXPECT_EQ(s.door.local.screen.cursor_row, 5);
    EXPECT_TRUE(s.door.local.screen.cursor_visible);
    EXPECT_TRUE(s.fake.line.sent.empty());
}

TEST(Startup, DoorSessionTakesTheDropFile) {
    // In open_args the first number is the port and the second the interrupt: COM2 with IRQ5 gives
    // 2 and 5, and a command line without an IRQ word gives 0 for the interrupt. In the last row
    // the SPITFIRE port line reads COM1 where a bare number belongs; PORTTEXT keeps it as it stood
    // and port 0 is opened.
    struct Case {
        const char* what;
        std::string bytes;
        const char* tail;
        const char* username;
        const char* porttext;
        const char* speedtext;
        const char* dispmode;
        const char* timeallowed;
        std::vector<int> open_args;
    } cases[] = {
        {"RBBS on port 2, interrupt 5, plain text",
         dos_text(
             {"B", "S", "O", "COM2", "2400 BAUD,N,8,1", "0", "John", "Smith", "X", "0", "5", "45"}),
         " RBBS IRQ5",
         "JOHN SMITH",
         "2",
         "2400",
         "M",
         "00:45:00",
         {2, 5, 8, 0, 0, 1}},
        {"SPITFIRE on port 1, colour",
         dos_text({"B", "Jane Doe", "x", "x", "9600", "1", "20", "x", "x", "TRUE"}),
         " spitfire",
         "JANE DOE",
         "1",
         "9600",
         "C",
         "00:20:00",
         {1, 0, 8, 0, 0, 1}},
        {"local login on COM0: no port",
         dos_text({"B", "S", "O", "COM0", "0 BAUD,N,8,1", "0", "Wizard", "", "X", "1", "5", "5"}),
         " RBBS",
         "WIZARD",
         "0",
         "0",
         "C",
         "00:05:00",
         {0, 0, 8, 0, 0, 1}},
        {"port that is not a number",
         dos_text({"B", "Jane", "x", "x", "9600", "COM1", "20", "x", "x", "TRUE"}),
         " SPITFIRE",
         "JANE",
         "COM1",
         "9600",
         "C",
         "00:20:00",
         {0, 0, 8, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DropDir dir;
        // Written in mixed case, while CMDLINE is kept in upper case: where the file system tells
        // case apart, start-up cannot simply open the path as CMDLINE spells it.
        std::string path = dir.write("Node1/DorInfo1.Def", c.bytes);
        Starter s;
        s.start("  " + path + c.tail);
        const Session& session = s.door.SESSION;
        EXPECT_TRUE(s.reached_main_menu());
        EXPECT_EQ(session.CMDLINE, support::upper_case(path + c.tail));
        EXPECT_EQ(session.USERNAME, c.username);
        EXPECT_EQ(session.PORTTEXT, c.porttext);
        EXPECT_EQ(session.SPEEDTEXT, c.speedtext);
        EXPECT_EQ(session.DISPMODE, c.dispmode);
        EXPECT_EQ(s.door.local.window.ansi, session.DISPMODE == "C");
        EXPECT_EQ(session.TIMEALLOWED, c.timeallowed);
        EXPECT_EQ(s.fake.line.open_args, c.open_args);
        // Armed in every row, COM0 included: with these two layouts a drop file makes a door
        // session, never a console one.
        EXPECT_TRUE(s.door.caller.carrier_armed);
    }
}

TEST(Startup, StartTimeIsTakenBeforeTheDropFileIsRead) {
    DropDir dir;
    Starter s;
    s.fake.clock.set_time("23:59:58");
    s.start("missing.def RBBS");
    EXPECT_EQ(s.notice, "Door Data File Not Found!");
    // Set although the start failed at the drop file, which is what proves the order; the empty
    // user name below shows that nothing was read from one.
    EXPECT_EQ(s.door.SESSION.STARTTIME, "23:59:58");
    EXPECT_EQ(s.door.SESSION.USERNAME, "");
}

// The log of a run from its start to its end, whatever kind of run it is.
TEST(Startup, EveryRunIsLoggedFromStartToEnd) {
    using Fields = std::map<std::string, std::string>;
    // `events` is the complete list in order, while the field maps name only what has to match, so
    // an event may carry further fields. An empty map asks nothing of its event, and `drop` has a
    // default so that rows without a drop-value event can leave it out.
    struct Case {
        const char* name;
        std::string command_line;
        int open_result;
        std::vector<std::string> events;
        Fields start;   // fields of the start event
        Fields end;     // fields of the end event
        Fields drop{};  // fields of the drop-value event
    } cases[] = {
        {"console session",
         "local",
         0,
         {"start", "end"},
         {{"port", "local"}, {"user", "SYSOP"}, {"mode", "console"}, {"allowed", "00:59:00"}},
         {{"reason", "quit"}}},
        {"maintenance run",
         "LOCAL UPDATE",
         0,
         {"start", "purge", "end"},
         {{"mode", "update"}, {"user", ""}},
         {{"reason", "done"}}},
        {"door session",
         "Node1/DorInfo1.Def rbbs IRQ5",
         0,
         {"start", "end"},
         {{"port", "2"},
          {"user", "JOHN SMITH"},
          {"mode", "door"},
          {"layout", "RBBS"},
          {"drop", "Node1/DorInfo1.Def"},
          {"display", "plain"},
          {"speed", "2400"},
          {"allowed", "00:45:00"},
          {"idle", "7"}},
         {{"reason", "quit"}, {"elapsed", "00:00:00"}}},
        {"time left unknown: a day, and the log says so",
         "Node1/doorfile.sr",
         0,
         {"start", "drop-value", "end"},
         {{"layout", "DOORFILE"}, {"user", "CAT"}, {"allowed", "24:00:00"}},
         {{"reason", "quit"}},
         {{"line", "7"},
          {"value", "-1"},
          {"reason", "unknown (-1)"},
          {"used", "1440 minutes (a day)"}}},
        {"no drop file",
         "Node1/missing.def RBBS",
         0,
         {"end"},
         {},
         {{"reason", "start-failed"}, {"notice", "Door Data File Not Found!"}}},
        {"no command line",
         "",
         0,
         {"end"},
         {},
         {{"reason", "start-failed"}, {"notice", "Command Line Missing. Read Document Please."}}},
        {"a line that cannot be opened",
         "Node1/DorInfo1.Def RBBS",
         ENOENT,
         {"start", "end"},
         {{"mode", "door"}},
         {{"reason", "start-failed"},
          {"notice",
           "Cannot open the caller's line, port 2 (setting PARCELON_COM2, device /dev/ttyS1): No "
           "such file or directory."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DropDir dir;
        dir.write("Node1/DorInfo1.Def", dos_text({"B", "S", "O", "COM2", "2400 BAUD,N,8,1", "0",
                                                  "John", "Smith", "X", "0", "5", "45"}));
        // The seventh line, -1, stands for an unknown time left; start-up then allows 1,440
        // minutes, which the start event shows as 24:00:00.
        dir.write("Node1/doorfile.sr", dos_text({"Cat", "1", "1", "25", "2400", "2", "-1", "Cat"}));
        Starter s;
        // Not the default of 5, so the 7 in the start event can only have come from the setting.
        s.door.settings.idle_minutes = 7;
        s.fake.keyboard.set_attended(false);
        s.fake.line.open_result = c.open_result;
        s.start(c.command_line);
        std::vector<std::string> events;
        for (const std::string& line : s.fake.log.lines) {
            events.push_back(testing::log_fields(line)["event"]);
        }
        EXPECT_EQ(events, c.events) << ::testing::PrintToString(s.fake.log.lines);
        for (const auto& [event, expected] :
             {std::pair{"start", c.start}, {"end", c.end}, {"drop-value", c.drop}}) {
            const auto found = testing::logged(s.fake.log, event);
            // A wrong number of events has already failed the comparison of the lists above;
            // skipping it here keeps found[0] valid.
            if (expected.empty() || found.size() != 1) {
                continue;
            }
            for (const auto& [name, value] : expected) {
                EXPECT_EQ(found[0].at(name), value) << event << " " << name;
            }
        }
    }
}

}  // namespace
}  // namespace parcelon

namespace parcelon {
namespace {

// DOOR32.SYS says how the line is reached: a login at the board's console (comm type 0, and
// DOOR.SYS's COM0:) is a console session for the named user; comm types 1 and 2 hand over a
// descriptor the board left open, which is opened as such and no port setting is looked up.
// What reading the settings refused is logged first in every run: a refused value with where it
// came from and what is used instead, an ignored line with its notice.
TEST(Startup, RefusedSettingsAreToldBeforeTheRunStarts) {
    const SettingsRead read = combine_settings("PARCELON_IDLE_MINUTES=soon\nnonsense\n",
                                               [](const std::string&) { return std::string(); });
    ASSERT_EQ(read.refused.size(), 2u);
    // STARTUP is called directly because start() has no way to pass the refusals on. No key is
    // queued: the drop file does not exist, so the run ends before the menu.
    Starter s;
    bool ended = false;
    try {
        STARTUP(s.door, "NOSUCH.DEF RBBS", read.refused);
    } catch (const SessionEnd&) {
        ended = true;
    }
    ASSERT_TRUE(ended);
    std::vector<std::string> events;
    for (const std::string& line : s.fake.log.lines) {
        events.push_back(testing::log_fields(line)["event"]);
    }
    // Fatal, since the range below takes the first two entries; a third shows that the refusals
    // came before something else the run logged.
    ASSERT_GE(events.size(), 3u) << ::testing::PrintToString(s.fake.log.lines);
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 2),
              (std::vector<std::string>{"setting-refused", "setting-refused"}));
    const auto refused = testing::logged(s.fake.log, "setting-refused");
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].at("from"), "PARCELON.CFG line 1");
    EXPECT_EQ(refused[0].at("name"), "PARCELON_IDLE_MINUTES");
    EXPECT_EQ(refused[0].at("value"), "soon");
    EXPECT_EQ(refused[0].at("used"), "5");
    EXPECT_EQ(refused[1].at("from"), "PARCELON.CFG line 2");
    EXPECT_EQ(refused[1].at("notice"), read.refused[1].text);
}

TEST(Startup, DropFileSaysHowTheLineIsReached) {
    // The console rows expect a line opened with six zeros and no descriptor. The others expect no
    // ordinary open at all, and the descriptor from the drop file as the middle number of
    // inherited_args: 5 for the serial line, 12 for the socket.
    struct Case {
        const char* what;
        const char* file;
        std::string bytes;
        bool console;
        std::vector<int> open_args;
        std::vector<int> inherited_args;
        const char* username;
        const char* timeallowed;
    } cases[] = {
        {"DOOR32.SYS local",
         "door32.sys",
         dos_text({"0", "0", "0", "BBS", "1", "Ann Lee", "", "10", "30", "1", "1"}),
         true,
         {0, 0, 0, 0, 0, 0},
         {},
         "ANN LEE",
         "00:30:00"},
        {"DOOR.SYS local",
         "DOOR.SYS",
         dos_text({"COM0:", "0", "", "1", "", "", "", "", "",   "Bo  Diddley",
                   "",      "",  "", "",  "", "", "", "", "20", "GR"}),
         true,
         {0, 0, 0, 0, 0, 0},
         {},
         "BO DIDDLEY",
         "00:20:00"},
        {"DOOR32.SYS serial descriptor",
         "DOOR32.SYS",
         dos_text({"1", "5", "38400", "BBS", "1", "Ann", "Cat", "10", "30", "1", "1"}),
         false,
         {},
         {0, 5, 1},
         "CAT",
         "00:30:00"},
        {"DOOR32.SYS socket",
         "DOOR32.SYS",
         dos_text({"2", "12", "0", "BBS", "1", "Ann", "", "10", "45", "1", "1"}),
         false,
         {},
         {2, 12, 1},
         "ANN",
         "00:45:00"},
    };
    // The number is the descriptor the last row's drop file names; declared outside the loop, it
    // is still there when that row runs.
    const testing::SocketAt board_socket(12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DropDir dir;
        std::string path = dir.write("node1/" + std::string(c.file), c.bytes);
        Starter s;
        // No format word follows the path, so the layout has to be told from the file's name, in
        // either letter case.
        s.start(path);
        const Session& session = s.door.SESSION;
        EXPECT_TRUE(s.reached_main_menu()) << s.notice;
        EXPECT_EQ(session.console(), c.console);
        EXPECT_EQ(s.door.caller.carrier_armed, !c.console);
        // Of the two names in DOOR32.SYS the second is used when it is filled in (CAT, not ANN),
        // otherwise the first. The double blank in the DOOR.SYS name shrinks to one.
        EXPECT_EQ(session.USERNAME, c.username);
        EXPECT_EQ(session.TIMEALLOWED, c.timeallowed);
        // Zero for descriptor sessions as well as console ones, so the port number cannot tell the
        // two apart; console() does.
        EXPECT_EQ(session.COMPORT, 0);
        EXPECT_EQ(s.fake.line.open_args, c.open_args);
        EXPECT_EQ(s.fake.line.inherited_args, c.inherited_args);
        // The status bar tells the sysop which kind of session it is.
        EXPECT_NE(s.screen_row(25).find(c.console ? "Local" : "Remote"), std::string::npos);
    }
}

}  // namespace
}  // namespace parcelon
