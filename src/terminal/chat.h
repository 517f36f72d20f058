// A line chat between the sysop and the caller, which the sysop starts with Alt-C at any
// prompt of a door session (at the console the key does nothing). Both screens show it: the sysop's
// lines in yellow behind "Sysop> ", the caller's in light cyan behind their name. Each side's keys
// show as they are typed (printable characters, backspace, Enter); when the other side types, the
// line goes on below with that side's mark and what it had typed so far, and a line that reaches
// the edge of the screen goes on in the next with its last word. The caller types whether or not
// the sysop has turned their keyboard off.
//
// Esc or Alt-C at the sysop's keyboard ends it; the other hot keys work as at any prompt, and
// a hang-up or a request to end the door ends the session as it would there. The time limit
// stands still meanwhile: the time spent chatting is added to the caller's allowance. Then both
// screens come back as they were: the local window cell for cell, the caller's drawn again from
// it, with the cursor where it was.
#pragma once

#include "context/door.h"

namespace parcelon {

void chat(Door& door);

}  // namespace parcelon
