// Text conventions shared by every dialogue: upper-casing, trailing-blank removal and the
// number-reading rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace parcelon::support {

// A letter a-z as A-Z; every other byte as it is (no locale: names compare as on DOS).
constexpr char upper_letter(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
// Turns a-z into A-Z and changes nothing else.
std::string upper_case(std::string_view text);
// Removes trailing blanks (spaces only).
std::string trim_right(std::string_view text);
// The number at the start of a text: blanks, tabs, CR and LF are skipped wherever they stand
// ("1 2" reads 12); an optional sign; digits with a decimal point, fraction and exponent
// (E or D); "&H" hexadecimal, "&O" or "&" octal; reading stops at the first character that
// cannot continue the number; no number gives 0.
double read_number(std::string_view text);
// Nearest integer, halves to even, clamped to the 16-bit or 32-bit range.
int16_t round_to_int16(double value);
int32_t round_to_int32(double value);

}  // namespace parcelon::support
