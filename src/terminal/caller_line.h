// Opening the caller's line at the start of a door session: the port the drop file names
// (through its setting PARCELON_COMn), or the descriptor a DOOR32.SYS file says the board left
// open. A console session opens nothing.
#pragma once

#include <string>

#include "context/door.h"

namespace parcelon {

// Opens the line as the session describes it. A line that cannot be opened ends the session at
// once (SessionEnd) with one line on the local screen that names the port, its setting and its
// device (or the descriptor and its comm type) and the reason: without its line the caller
// would sit before a silent screen until the time ran out.
void open_caller_line(Door& door);

}  // namespace parcelon
