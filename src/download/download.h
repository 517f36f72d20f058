// The waiting-file scan: every message addressed to the current user, one at a time, with the
// choice to hold, kill or download the file riding on it.
#pragma once

#include "context/door.h"

namespace parcelon {

// Runs one scan of the message base for SESSION.USERNAME and returns to the caller (the main
// menu). A failed or aborted delivery ends the scan early.
void DOWNLOAD(Door& door);

}  // namespace parcelon
