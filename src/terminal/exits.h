// The three ways a session ends. Each leaves the caller's line closed (door sessions), the
// local cursor off and the screen up to date, then throws SessionEnd.
#pragma once

#include "session/session.h"

namespace parcelon {

// The caller chose to quit.
[[noreturn]] void GOODBYE(Door& door);
// The time allowance is used up.
[[noreturn]] void TIMEUP(Door& door);
// The caller hung up.
[[noreturn]] void CARRIERLOST(Door& door);

// The common tail of every exit, also used when the door is asked to terminate.
[[noreturn]] void end_session(Door& door);

}  // namespace parcelon
