#pragma once

#include <cstdint>
#include <string>

namespace parcelon::dates {

// Moves `date` (mm-dd-yy or mm-dd-yyyy, any separator) by `days`: forward when direction is 0,
// backward otherwise. code 0 done; 2 not a valid date; 3 before day 0 (result untouched).
void CALCDATE(const std::string& date, int32_t days, int16_t direction, std::string& result,
              int16_t& code);

}  // namespace parcelon::dates
