// The ways a session ends. Each leaves the caller's line closed (door sessions), the local
// cursor off and the screen up to date, logs the end with its reason, then throws SessionEnd.
#pragma once

#include <string_view>

#include "context/door.h"

namespace parcelon {

// The log's words for why a session, or a transfer in it, ended.
inline constexpr std::string_view kTimeUpReason = "time-up";
inline constexpr std::string_view kCarrierLostReason = "carrier-lost";
inline constexpr std::string_view kTerminationReason = "termination";

// The caller chose to quit.
[[noreturn]] void GOODBYE(Door& door);
// The time allowance is used up.
[[noreturn]] void TIMEUP(Door& door);
// The caller hung up.
[[noreturn]] void CARRIERLOST(Door& door);
// Ends the session through CARRIERLOST once the line has found the caller gone, from the main
// menu on; the session's waits call it (output only reports the loss).
void end_if_carrier_lost(Door& door);
// The sysop ended the session (the hang-up key, or Ctrl-C at the sysop's terminal): the caller
// is told so in one line, then gets the goodbye, and the line is dropped.
[[noreturn]] void end_by_sysop(Door& door);
// The sysop sends the caller back to the board: the goodbye, and the line stays up.
[[noreturn]] void end_back_to_board(Door& door);
// The caller typed nothing at a prompt for the idle limit: a time-up screen with its own notice.
[[noreturn]] void end_when_idle(Door& door);
// The door was asked to end (a signal): by the sysop's Ctrl-C as end_by_sysop, otherwise at
// once, without a word to the caller.
[[noreturn]] void end_on_request(Door& door);

// The common tail of every exit. The line is given back to the board as it was found, or hung
// up first.
enum class Drop { kKeep, kHangUp };
[[noreturn]] void end_session(Door& door, std::string_view reason = kTerminationReason,
                              Drop drop = Drop::kKeep);

}  // namespace parcelon
