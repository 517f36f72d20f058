#include "dates/checkdat.h"

#include "dates/datea2r.h"
#include "dates/dater2a.h"

namespace parcelon::dates {

void CHECKDAT(int16_t month, int16_t day, int16_t year, int16_t& code) {
    code = 0;
    int32_t full_year = year < 100 ? 1900 + year : year;
    if (month < 1 || month > 12 || day < 1 || full_year < 1900) {
        code = -1;
        return;
    }
    // There and back again: 31 April or 29 February of a common year comes back as another
    // date.
    int32_t daynum = 0;
    DATEA2R(month, day, static_cast<int16_t>(full_year), daynum);
    int16_t back_month = 0;
    int16_t back_day = 0;
    int16_t back_year = 0;
    DATER2A(back_month, back_day, back_year, daynum);
    if (back_month != month || back_day != day || back_year != full_year) {
        code = -1;
    }
}

}  // namespace parcelon::dates
