#pragma once

#include <cstdint>
#include <string>

namespace parcelon::dates {

// Moves `date` (mm-dd-yy or mm-dd-yyyy, any separator) by `days`: forward when direction is 0,
// backward otherwise. code 0 done; 2 not a valid date (a text of another length included);
// 3 before day 0 or past the year 32767. On 2 and 3 `result` is untouched.
void CALCDATE(const std::string& date, int32_t days, int16_t direction, std::string& result,
              int16_t& code);

}  // namespace parcelon::dates
