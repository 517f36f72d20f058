// Start-up: the one entry of every run. It records the time, takes the command line, opens the
// local window and decides what this run is:
//
//   LOCAL (exactly, any letter case)    console session for the sysop
//   the word UPDATE anywhere            maintenance run: the message base is purged
//   empty                               a notice on the local screen
//   otherwise                           door session: the drop file named on the line is read
//
// UPDATE counts only as a whole word (a path such as /boards/autoupdate/... is no keyword). A
// drop file that describes a login at the board's own console (DOOR32.SYS comm type 0,
// DOOR.SYS port COM0:) gives a console session for the user it names.
//
// Settings that were refused are shown as soon as the local window is open, one line each,
// and logged, in every mode.
//
// Door and console sessions go on in the main menu. Every run ends by SessionEnd.
#pragma once

#include <string_view>
#include <vector>

#include "context/door.h"
#include "context/read_settings.h"

namespace parcelon {

// `command_line` is the line as the program was given it (its arguments joined by blanks);
// `refused` what reading the settings refused.
[[noreturn]] void STARTUP(Door& door, std::string_view command_line,
                          const std::vector<RefusedSetting>& refused = {});

// The door-session branch: `command_line` as given, leading blanks removed, so that the drop
// file's path keeps its letter case.
[[noreturn]] void DOORSETUP(Door& door, std::string_view command_line);

}  // namespace parcelon
