#pragma once

#include <cstdint>

namespace parcelon::dates {

// Day number (days since 1 January 1899) of a date; month must be 1-12 (another month gives
// -1).
void DATEA2R(int16_t month, int16_t day, int16_t year, int32_t& daynum);

}  // namespace parcelon::dates
