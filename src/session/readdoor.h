// The door information (drop) file the board writes before it starts the door, in either of the
// two layouts the door understands: SPITFIRE and RBBS.
//
// The command line names the file and its layout: the path up to the first blank, then the
// keyword SPITFIRE or RBBS, and optionally IRQ followed by one digit. Keywords are found in the
// upper-cased line, anywhere in it (the path included); the file is opened by the path exactly
// as the board wrote it, since Linux paths are case-sensitive.
//
// The file is read as DOS text: lines end in CR LF (a lone LF or CR ends one too), a Ctrl-Z
// ends the file, and only the first 100 lines (and no more than its first 64 KiB) count. A
// line the file does not reach reads as an empty text. It must be a regular file: a pipe, a
// device or a directory is refused at once, never waited on or read without end.
//
//   entry  SPITFIRE                         RBBS
//   name   line 2                           line 7, a blank, line 8 (line 7 alone if 8 is empty)
//   port   line 6                           fourth character of line 4 ("COM1" gives 1)
//   speed  line 5                           line 5 up to its first blank
//   mode   "C" when line 10 is "TRUE"       "C" when line 10 is "1"   (exact; otherwise "M")
//   time   minutes in line 7                minutes in line 12
//
// Names, ports and SPITFIRE speeds lose their trailing blanks and are upper-cased. When both
// keywords occur the RBBS layout wins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "session/session.h"

namespace parcelon {

// The six entries the drop file gives the session, in their order 1 to 6.
struct DOORINFO {
    std::string name;          // 1: the caller's name
    std::string irq;           // 2: interrupt line as text, "0" when the command line names none
    std::string port;          // 3: serial port number as text
    std::string speed;         // 4: connection speed as text
    std::string display_mode;  // 5: "C" ANSI colour or "M" plain text
    std::string time_allowed;  // 6: hh:mm:ss
};

// Checks the command line (as given, leading blanks removed), reads the drop file it names and
// fills every entry. When the layout keyword is missing or the file cannot be read it tells the
// sysop on the local screen and ends the run (SessionEnd); the notice for a file that is there
// but cannot be read adds its path and the reason.
void READDOOR(Door& door, std::string_view command_line, DOORINFO& info);

// The entries of a drop file already split into lines (line 1 first), for an upper-cased
// command line that holds at least one of the keywords.
DOORINFO door_info_from_lines(const std::vector<std::string>& lines, std::string_view cmdline);

// "hh:mm:ss" for the remaining minutes a drop file gives, blanks around the count ignored:
// 45 gives 00:45:00, 5 gives 00:05:00, 90 gives 01:30:00, and anything from 1439 on 23:59:00.
// The time limit compares clock texts as text, so "00:90:00" would end a 90-minute session
// after one hour. A text that is not a count stays as it is between "00:" and ":00".
std::string minutes_to_clock_text(std::string_view minutes);

}  // namespace parcelon
