// The sysop's protocol batch files (XMODEM-D.BAT ... ZMODEM-U.BAT).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session/session.h"

namespace parcelon {

// Where a batch file is found: the current directory first (letter case ignored), then each
// directory of PATH, as DOS found commands. Empty when it is nowhere.
std::string find_batch_file(const std::string& name);

// Runs a protocol batch file with an argument vector (never a shell command line): its standard
// input and output are the caller's line, its standard error the sysop's terminal; the local
// screen steps aside while it runs and is redrawn after. A batch file without execute
// permission is run by /bin/sh. Returns the exit code 0-255, -254 when the batch file is
// missing, or another negative code when it cannot be started. For an upload, `upload_file`
// (the name typed on the form) is exported to the batch file as PARCELON_FILE, since a
// protocol without file names (Xmodem) cannot learn it from the caller; a name that is not a
// plain board file name is never exported.
int16_t run_batch(Door& door, const std::string& name, const std::vector<std::string>& args,
                  const std::string& upload_file = "");

}  // namespace parcelon
