// The title block that heads the main menu and every dialogue.
#pragma once

#include "session/session.h"

namespace parcelon {

inline constexpr const char* kTitleLine = "* Parcelon *  The File Transfer Door v1.02";
inline constexpr const char* kNoticeLine =
    "Leave files for other users of this board, and collect the files left for you.";
inline constexpr const char* kDashesLine =
    "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";

// Clears the screen and draws the title, notice and dashes lines and the menu heading.
void BANNER(Door& door);

}  // namespace parcelon
