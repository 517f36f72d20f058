// The layouts of the drop files boards write, and what the door takes from each: the caller's
// name, how the line is reached, the speed, the time left, colour and the node.
//
//   SPITFIRE  name 2; port 6; speed 5; minutes 7; colour when 10 is "TRUE"
//   RBBS      name 7, a blank, 8 (7 alone if 8 is empty); port: the 4th character of 4
//             ("COM1" gives 1); speed 5 up to its first blank; minutes 12; colour when 10 is
//             "1" (exact)
//   DOOR32    comm type 1 (0 local, 1 serial, 2 socket) and 2 the descriptor; speed 3; name 7
//             (alias), else 6 (real name); minutes 9; colour when 10 is 1 or more; node 11
//   DOORSYS   port 1 ("COM1:" gives 1, "COM0:" is local); speed 2; node 4; name 10; minutes
//             19; colour when 20 is "GR"
//   CHAIN     name 2 (alias), else 3 (real name); colour when 14 is 1; 15 "0" is local;
//             seconds 16; speed 20 ("KB" when local); port 21
//   DOORFILE  name 1, else 8 (real name); colour when 2 is 1; speed 5; port 6 (0 is local);
//             minutes 7
//
// Every layout but DOOR32 reaches the caller through the port's setting PARCELON_COMn.
// DOOR.SYS files of 52 lines and the older ones of 31 read alike; the lines not listed are
// read and ignored. Names lose their blanks at both ends and inner runs of blanks become one
// (user_name.h), and are upper-cased, as are ports and speeds. When several layout keywords
// occur, RBBS wins over SPITFIRE, SPITFIRE over DOOR32, then DOORSYS, CHAIN and DOORFILE.
//
// Time left: a whole number of minutes (CHAIN.TXT: seconds, which may carry a fraction, as
// "2225.78"; the minutes are the whole ones). Unknown (-1), negative, or more than a day (boards
// write 32767 for no limit) is taken as a day, 1440 minutes, and noted. Anything else that is not
// such a number keeps the session from starting.
//
// A file the door cannot run a session on gives one fault naming the line: no user name, no
// time left, a DOOR32.SYS comm type other than 0, 1 or 2, or no descriptor for comm types 1
// and 2 (-1 among them: no connection handed over).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "context/session.h"

namespace parcelon {

enum class Layout { kNone, kSpitfire, kRbbs, kDoor32, kDoorSys, kChain, kDoorFile };

// The layout an upper-cased command line names: a keyword, else the drop file's own name.
Layout drop_file_layout(std::string_view cmdline);
// Its keyword ("RBBS", "CHAIN", ...); empty for kNone.
const char* layout_keyword(Layout layout);
// Why that layout: "keyword DOOR32", or "file name door32.sys" as the command line spells it.
std::string layout_reason(std::string_view command_line);

// A value the door took, with the drop file's line it came from (0: the command line).
struct DropField {
    std::string field;  // "user", "line", "speed", "minutes", "colour", "node"
    std::string lines;  // "7", "7, 8", "6 (line 7 empty)"
    std::string value;  // as the session takes it
};

// A value the door did not take as the file gives it.
struct DropNote {
    int line = 0;
    std::string value;   // as the file gives it
    std::string reason;  // "over a day", "unknown (-1)", ...
    std::string used;    // what the door took instead
};

// Why the door cannot run a session on what a drop file gives: the line and what it lacks.
struct DropFileFault {
    int line = 0;  // 0: nothing wrong
    std::string what;
};

// The entries the drop file gives the session: 1 to 6 in their order, then how the line is
// reached, and the record of where each came from.
struct DOORINFO {
    std::string name;          // 1: the caller's name
    std::string irq;           // 2: interrupt line as text, "0" when the command line names none
    std::string port;          // 3: serial port number as text (DOOR32.SYS: the descriptor)
    std::string speed;         // 4: connection speed as text
    std::string display_mode;  // 5: "C" ANSI colour or "M" plain text
    std::string time_allowed;  // 6: hh:mm:ss
    CommType comm_type = CommType::kPort;
    int comm_handle = -1;  // DOOR32.SYS comm types 1 and 2: the descriptor the board left open
    std::string node;      // the node number, when the layout has one
    std::vector<DropField> fields;
    std::vector<DropNote> notes;
};

// The entries of a drop file already split into lines (line 1 first), for an upper-cased
// command line whose layout is not kNone. `fault` tells what keeps the session from starting.
DOORINFO door_info_from_lines(const std::vector<std::string>& lines, std::string_view cmdline,
                              DropFileFault& fault);

// The time left a drop file's line gives, in whole minutes, 0 to 1440.
struct TimeLeft {
    bool valid = false;  // false: no number of the kind the line holds
    long minutes = 0;
    std::string adjusted;  // why a day was taken instead of the value; empty when it stands
};
// A count of minutes: digits, or a minus sign and digits, with blanks around.
TimeLeft read_minutes_left(std::string_view text);
// A count of seconds, as minutes_left but with a fraction allowed ("2225.78").
TimeLeft read_seconds_left(std::string_view text);
// "hh:mm:00" for 0 to 1440 minutes: 45 gives 00:45:00, 90 01:30:00, a day 24:00:00. The time
// limit compares clock texts as text, so the count never stands as "00:90:00".
std::string minutes_to_clock_text(long minutes);

}  // namespace parcelon
