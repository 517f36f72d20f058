// The sysop's hot keys during a session, on the local keyboard. They type nothing into the
// dialogue that is waiting:
//
//   F1      a help line listing the keys on the status bar (F1 again hides it)
//   Alt-H   hangs up on the caller: one line that the sysop ended the session, then the goodbye
//   Alt-U   five more minutes for the caller; Alt-D five minutes less (the status bar says what
//           is left; the time-left line and the time limit follow)
//   Ctrl-C  at the sysop's terminal ends it as Alt-H does (it comes as SIGINT, see
//           end_on_request, or as a key when the terminal does not raise signals)
//
// The keyboard gives Alt-letters and F1 as byte 0 and the key's PC scan code.
#pragma once

#include <string>

#include "context/door.h"

namespace parcelon {

inline constexpr const char* kHotKeysHelp =
    "F1 Help  Alt-H Hang Up  Alt-U +5 Min  Alt-D -5 Min  Ctrl-C End Session";

// The next key from the local keyboard for the dialogue, or the empty text when none is
// waiting. A hot key is acted on here and gives the empty text too, so that the wait's time
// check and status bar see its effect before any other key is taken.
std::string next_local_key(Door& door);

}  // namespace parcelon
