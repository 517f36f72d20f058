// The door information (drop) file the board writes before it starts the door, in one of the
// four layouts the door understands: SPITFIRE, RBBS, DOOR32 (DOOR32.SYS) and DOORSYS
// (DOOR.SYS).
//
// The command line names the file and its layout: the path up to the first blank, then a
// layout keyword, and optionally IRQ followed by one digit. Keywords are whole words after the
// path, in any letter case (see command_line.h). Without a keyword a file called door32.sys or
// door.sys (any letter case, in any directory) is read in the layout its name stands for. The
// file is opened by the path exactly as the board wrote it, since Linux paths are
// case-sensitive.
//
// The file is read as DOS text: lines end in CR LF (a lone LF or CR ends one too), a Ctrl-Z
// ends the file, and only the first 100 lines (and no more than its first 64 KiB) count. A
// line the file does not reach reads as an empty text. It must be a regular file: a pipe, a
// device or a directory is refused at once, never waited on or read without end.
//
//   entry  SPITFIRE            RBBS                      DOOR32              DOORSYS
//   name   line 2              line 7, a blank, line 8   line 7 (alias), or  line 10
//                              (line 7 alone if 8 is      line 6 (real name)
//                              empty)                     when 7 is empty
//   port   line 6              4th character of line 4   line 2 (descriptor) line 1: "COM1:"
//                              ("COM1" gives 1)                              gives 1
//   speed  line 5              line 5 to its first blank line 3              line 2
//   mode   "C" when line 10    "C" when line 10 is "1"   "C" when line 10    "C" when line 20
//          is "TRUE"           (exact; otherwise "M")     is 1 or more        is "GR"
//   time   minutes, line 7     minutes, line 12          minutes, line 9     minutes, line 19
//   node   -                   -                         line 11             line 4
//   line   port setting        port setting              line 1: comm type   port setting;
//                                                         0 local, 1 serial,  "COM0:" is local
//                                                         2 telnet
//
// DOOR.SYS files of 52 lines and the older ones of 31 read alike; the lines not listed are
// read and ignored. Names lose their blanks at both ends and inner runs of blanks become one
// (user_name.h), and are upper-cased, as are ports and SPITFIRE speeds. When several layout
// keywords occur, RBBS wins over SPITFIRE, SPITFIRE over DOOR32, DOOR32 over DOORSYS.
//
// A file the door cannot run a session on ends the start-up with one notice naming the file
// and the line: no user name, minutes left that are not a whole number, a DOOR32.SYS comm
// type other than 0, 1 or 2, or no descriptor number for comm types 1 and 2.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "context/door.h"

namespace parcelon {

// The entries the drop file gives the session: 1 to 6 in their order, then how the line is
// reached.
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
};

enum class Layout { kNone, kSpitfire, kRbbs, kDoor32, kDoorSys };

// The layout an upper-cased command line names: a keyword, else the drop file's own name.
Layout drop_file_layout(std::string_view cmdline);

// Why the door cannot run a session on what a drop file gives: the line and what it lacks.
struct DropFileFault {
    int line = 0;  // 0: nothing wrong
    std::string what;
};

// Checks the command line (as given, leading blanks removed), reads the drop file it names and
// fills every entry. When the layout is missing, the file cannot be read or it gives no
// usable session, it tells the sysop on the local screen and ends the run (SessionEnd); the
// notice for a file that is there but cannot be read adds its path and the reason.
void READDOOR(Door& door, std::string_view command_line, DOORINFO& info);

// The entries of a drop file already split into lines (line 1 first), for an upper-cased
// command line whose layout is not kNone. `fault` tells what keeps the session from starting.
DOORINFO door_info_from_lines(const std::vector<std::string>& lines, std::string_view cmdline,
                              DropFileFault& fault);

// "hh:mm:ss" for the remaining minutes a drop file gives, blanks around the count ignored:
// 45 gives 00:45:00, 5 gives 00:05:00, 90 gives 01:30:00, and anything from 1439 on 23:59:00.
// The time limit compares clock texts as text, so "00:90:00" would end a 90-minute session
// after one hour. A text that is not a whole number of minutes gives the empty text.
std::string minutes_to_clock_text(std::string_view minutes);

}  // namespace parcelon
