// The words of the command line. A keyword (LOCAL, UPDATE, RBBS, SPITFIRE, DOOR32, DOORSYS,
// IRQn) counts only as a whole word between blanks, looked for in the upper-cased line, so
// that a path such as /boards/autoupdate/DORINFO1.DEF or /x/rbbs-nodes/SFDOORS.DAT never
// supplies one. In a door session the first word is the drop file's path and is never taken
// for a keyword.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace parcelon {

// The parts of `line` between blanks, in order; runs of blanks separate like one.
std::vector<std::string_view> command_words(std::string_view line);

// True when one of the words from number `first` on (0 is the first word) is `word`.
bool has_word(std::string_view line, std::string_view word, size_t first = 0);

}  // namespace parcelon
