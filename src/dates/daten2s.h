#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace parcelon::dates {

// Writes the date into `text` in the form `text` has (8 or 10 characters, its third character
// the separator); other lengths are left alone. All-zero numbers take `today` (mm-dd-yyyy).
// The year is widened in place: below 80 -> 20yy, 80-99 -> 19yy.
void DATEN2S(int16_t month, int16_t day, int16_t& year, std::string& text, std::string_view today);

}  // namespace parcelon::dates
