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
#include "platform/files/files.h"

namespace parcelon {

// True when `command_line` asks for a maintenance run (the word UPDATE, in any letter case).
bool is_maintenance_run(std::string_view command_line);

// A maintenance run's one read of the directory at its start, for the settings file and for the
// purge: every spelling of PARCELON.CFG and what purge_looks_at() takes. Returns 0 or an errno
// value.
int read_maintenance_listing(platform::DirectoryNames& listing);

// `command_line` is the line as the program was given it (its arguments joined by blanks);
// `refused` what reading the settings refused; `listing`, for a maintenance run, what
// read_maintenance_listing() read.
[[noreturn]] void STARTUP(Door& door, std::string_view command_line,
                          const std::vector<RefusedSetting>& refused = {},
                          const platform::DirectoryNames* listing = nullptr);

// The door-session branch: `command_line` as given, leading blanks removed, so that the drop
// file's path keeps its letter case.
[[noreturn]] void DOORSETUP(Door& door, std::string_view command_line);

}  // namespace parcelon
