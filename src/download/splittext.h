#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace parcelon {

// The display lines of a message text: each piece before an end mark (0xE3) followed by two
// blanks. What follows the last end mark is padding and is not shown; a text without any end
// mark (an empty text) gives one line of two blanks.
std::vector<std::string> SPLITTEXT(std::string_view text);

}  // namespace parcelon
