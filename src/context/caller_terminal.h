// The caller's terminal as the door knows it: what is on its way to it and how it reads.
#pragma once

#include <string>

namespace parcelon {

// The character set of the caller's terminal. The door's texts are code page 437; a UTF-8
// terminal gets each of their CP437 glyphs as its Unicode character.
enum class Charset { kCp437, kUtf8 };

struct CallerTerminal {
    // What the dialogues sent to the caller that the line has not been handed yet: a screen is
    // gathered and goes out in one piece (terminal/output.h).
    std::string line_pending;
    // The last byte the caller's line gave at a prompt was a CR: an LF that comes next, even at
    // the next prompt, is the second half of that Enter, not an Enter of its own.
    bool caller_after_cr = false;
    Charset charset = Charset::kCp437;  // chosen for this caller from the sysop's setting
    bool carrier_armed = false;         // set by the main menu in door sessions
    // The sysop has turned the caller's keyboard off (Alt-K): what the caller types is dropped.
    bool keys_off = false;
};

}  // namespace parcelon
