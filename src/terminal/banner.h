// The title block that heads the main menu and every dialogue.
#pragma once

#include <string>

#include "context/version.h"
#include "terminal/output.h"

namespace parcelon {

inline const std::string kTitleLine =
    std::string("* Parcelon *  The File Transfer Door ") + kVersion;
// No longer than the dashes line under it, so that with its indent it stays on one row.
inline constexpr const char* kNoticeLine =
    "Leave files for other users and collect the files left for you.";
inline constexpr const char* kDashesLine =
    "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";

// Clears the screen and draws the title, notice and dashes lines and the menu heading.
void BANNER(Screens to);
// The same without the menu heading, for a screen that is not a menu's (the purge).
void title_block(Screens to);

}  // namespace parcelon
