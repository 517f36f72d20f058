// Guarded line input from the local keyboard and the caller's line at once.
#pragma once

#include <cstddef>
#include <string>

#include "context/door.h"

namespace parcelon {

// Reads one line, echoing what is accepted, and stores it (without the carriage return) in
// `result`. While it waits it keeps the status bar current, acts on the sysop's hot keys
// (sysop_keys.h) and ends the session (throws SessionEnd) when the time allowance is used up,
// when the caller has typed nothing for the idle limit (idle_guard.h), when the carrier drops in
// a door session, or when the door is asked to terminate. What the caller sent before the call
// is dropped. With WRAPMODE -1 (the lines of a text) it is not: a line that grows past 65
// characters is cut at its last blank and the cut-off word is carried in WRAPCARRY to the next
// call, and so is what came after Enter in the same read, so a pasted text of several lines
// fills line after line.
//
// The caller's bytes count one at a time, however they arrive (CallerKeys): a paste or a burst
// of fast typing is the same keys typed slowly, and only characters 32-126 are ever echoed or
// kept. Keys of the local keyboard count one key at a time (local_key).
//
// A caller who floods the line gets no more than a line's worth of memory: bytes are taken
// from the line in bursts of at most 256, and a line holds at most 255 characters; what would
// go past that is neither echoed nor kept.
void TINPUT(Door& door, std::string& result);
// The same for a field of `width` characters (at most 255): a key that would pass it is
// neither echoed nor kept, so what the caller sees is what is taken.
void TINPUT(Door& door, std::string& result, size_t width);

}  // namespace parcelon
