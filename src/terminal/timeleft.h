// The line that tells the caller how long they have been on and how long they have left.
#pragma once

#include "session/session.h"

namespace parcelon {

// Only the minutes fields of the elapsed time and of TIMEALLOWED take part; hours are ignored.
void TIMELEFT(Door& door);

}  // namespace parcelon
