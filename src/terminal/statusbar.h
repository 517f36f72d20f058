// The two status rows at the bottom of the local screen; the caller never sees them.
#pragma once

#include <string>

#include "context/local_screen.h"
#include "context/session.h"
#include "context/version.h"
#include "screen/window.h"

namespace parcelon {

// Code page 437 box characters: 195 left tee, 196 horizontal, 194 down tee, 180 right tee.
inline constexpr const char* kFrameLine =
    "\xc3\xc4\xc4[ Time ]\xc4\xc4\xc4\xc2\xc4\xc4\xc4[ Mode ]\xc4\xc4\xc4\xc2\xc4\xc4\xc4\xc4"
    "\xc4[ Username ]\xc4\xc4\xc4\xc4\xc4\xc2\xc4\xc4\xc4\xc4\xc4\xc4\xc4[ Door Info ]\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xb4";
inline const std::string kDoorName = std::string("Parcelon ") + kVersion;

// The rows of the local screen the status bar takes (1-based).
inline constexpr int kFrameRow = screen::kWindowRows + 1;
inline constexpr int kStatusRow = screen::VideoMemory::kRows;

// Writes the frame line on row 24 and elapsed time, Local/Remote, user and door on row 25,
// characters only: the rows keep the colours they already have. While a status note lasts
// (LocalScreen::status_note) row 25 shows the note instead.
void STATUSBAR(const Session& session, LocalScreen& local, const std::string& elapsed);

}  // namespace parcelon
