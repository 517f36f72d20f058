#pragma once

#include <cstdint>

namespace parcelon::dates {

// code 0 for a real date from 1 January 1900 on (a year below 100 counts as 1900 + year),
// -1 otherwise.
void CHECKDAT(int16_t month, int16_t day, int16_t year, int16_t& code);

}  // namespace parcelon::dates
