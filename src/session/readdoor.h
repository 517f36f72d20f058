// Reading the door information (drop) file the board writes before it starts the door, in
// one of the layouts drop_layouts.h describes.
//
// The command line names the file and its layout: the path up to the first blank, then a
// layout keyword, and optionally IRQ followed by one digit. Keywords are whole words after the
// path, in any letter case (see command_line.h). Without a keyword a file called door32.sys,
// door.sys, chain.txt or doorfile.sr (any letter case, in any directory) is read in the layout
// its name stands for. The file is opened by the path exactly as the board wrote it, since
// Linux paths are case-sensitive.
//
// The file is read as DOS text: lines end in CR LF (a lone LF or CR ends one too), a Ctrl-Z
// ends the file, and only the first 100 lines (and no more than its first 64 KiB) count. A
// line the file does not reach reads as an empty text. It must be a regular file: a pipe, a
// device or a directory is refused at once, never waited on or read without end.
//
// A file the door cannot run a session on ends the start-up with one notice naming the file
// and the line (drop_layouts.h); so does a DOOR32.SYS comm type 2 whose descriptor (line 2) is
// not an open socket in the door's process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "context/door.h"
#include "session/drop_layouts.h"

namespace parcelon {

// Checks the command line (as given, leading blanks removed), reads the drop file it names and
// fills every entry. When the layout is missing, the file cannot be read or it gives no
// usable session, it tells the sysop on the local screen and ends the run (SessionEnd); the
// notice for a file that is there but cannot be read adds its path and the reason.
void READDOOR(Door& door, std::string_view command_line, DOORINFO& info);

// Reads the first lines of a DOS text file as described above. Returns 0 or an errno value.
int read_drop_lines(const std::string& path, std::vector<std::string>& lines);
// What kept read_drop_lines() from reading a drop file that is there, as the sysop is told it:
// "not a regular file" for a pipe, a device or a socket, else the system's words for `error`.
std::string unreadable_reason(int error);
// The sysop's notice for a drop file that cannot be read.
inline constexpr const char* kDropFileNotFound = "Door Data File Not Found!";

// The fault of a DOOR32.SYS socket descriptor (line 2) that is not an open socket here.
DropFileFault socket_fault(const DOORINFO& info);

}  // namespace parcelon
