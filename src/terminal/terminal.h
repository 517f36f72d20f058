// The door terminal: the one path through which dialogues print to the caller and to the local
// window at once, read what is typed, and end a session.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "session/session.h"

namespace parcelon {

// Output (both outputs at once; the line only while the serial driver is open).
void TPRINT(Door& door, std::string_view text, std::string_view terminator);
void TCOLOR(Door& door, int16_t foreground, int16_t background);
void TCLS(Door& door);
void TBLANK(Door& door, int16_t count);

// Guarded line input: returns the completed line in `result`; ends the session (throws
// SessionEnd) on time-up, on carrier loss in door sessions and on a termination signal.
void TINPUT(Door& door, std::string& result);

// Frame, status bar and exits.
void BANNER(Door& door);
void STATUSBAR(Door& door, const std::string& elapsed);
void TIMELEFT(Door& door);
[[noreturn]] void GOODBYE(Door& door);
[[noreturn]] void TIMEUP(Door& door);
[[noreturn]] void CARRIERLOST(Door& door);

// Shorthands of the dialogues.
inline void print(Door& door, std::string_view text) { TPRINT(door, text, ""); }
inline void print_stay(Door& door, std::string_view text) { TPRINT(door, text, ";"); }
// Prints the text and stays, then waits for Enter (what was typed is thrown away).
void pause_with(Door& door, std::string_view text);
// A fixed pause: the local screen is brought up to date first; a hang-up meanwhile is noticed
// at the next output or input.
void wait_seconds(Door& door, int seconds);
// Acts on a carrier loss the line has signalled, once the main menu armed it.
void check_carrier(Door& door);
// Brings the local terminal up to date with the video memory.
void refresh_local(Door& door);

}  // namespace parcelon
