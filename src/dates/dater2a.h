#pragma once

#include <cstdint>

namespace parcelon::dates {

// The date of a day number of 0 or more.
void DATER2A(int16_t& month, int16_t& day, int16_t& year, int32_t daynum);

}  // namespace parcelon::dates
