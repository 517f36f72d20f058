// Start-up: the one entry of every run. It records the time, takes the command line, opens the
// local window and decides what this run is:
//
//   LOCAL (exactly, any letter case)    console session for the sysop
//   anything containing UPDATE          maintenance run: the message base is purged
//   empty                               a notice on the local screen
//   otherwise                           door session: the drop file named on the line is read
//
// Door and console sessions go on in the main menu. Every run ends by SessionEnd.
#pragma once

#include <string_view>

#include "session/session.h"

namespace parcelon {

// `command_line` is the line as the program was given it (its arguments joined by blanks).
[[noreturn]] void STARTUP(Door& door, std::string_view command_line);

// The door-session branch: `command_line` as given, leading blanks removed, so that the drop
// file's path keeps its letter case.
[[noreturn]] void DOORSETUP(Door& door, std::string_view command_line);

}  // namespace parcelon
