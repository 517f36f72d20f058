// The main menu: where every door and console session spends its time between tasks.
#pragma once

#include "context/door.h"

namespace parcelon {

// Opens the caller's line, arms the carrier exit in door sessions and offers download, upload
// and quit until the session ends (SessionEnd).
[[noreturn]] void MAINMENU(Door& door);

}  // namespace parcelon
