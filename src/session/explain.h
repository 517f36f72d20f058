// What the door makes of a drop file, for a sysop setting the door up on a board
// (parcelon --explain DROPFILE [KEYWORD...]): the layout it chose and why, each value it takes
// with the line it came from, every value it did not take as it stands, and whether a session
// can start. It reads the drop file and nothing else (the settings come from the caller), and
// changes nothing.
#pragma once

#include <string>
#include <string_view>

#include "context/settings.h"

namespace parcelon {

struct Explanation {
    std::string text;  // lines ended by "\n"
    bool session_can_start = false;
};

// `command_line` as a board would give it: the drop file's path, then its keywords. The line
// row names the setting that reaches the caller and its value in `settings`.
Explanation explain_drop_file(std::string_view command_line, const Settings& settings);

}  // namespace parcelon
