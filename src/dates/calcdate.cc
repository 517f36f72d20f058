#include "dates/calcdate.h"

#include "dates/checkdat.h"
#include "dates/datea2r.h"
#include "dates/daten2s.h"
#include "dates/dater2a.h"
#include "support/text.h"

namespace parcelon::dates {

namespace {

int16_t number_at(const std::string& text, size_t pos) {
    std::string_view rest = pos < text.size() ? std::string_view(text).substr(pos) : "";
    return support::round_to_int16(support::read_number(rest));
}

}  // namespace

void CALCDATE(const std::string& date, int32_t days, int16_t direction, std::string& result,
              int16_t& code) {
    // Only the two date-text forms can be written back; any other text would come back
    // unmoved, so it counts as no valid date.
    if (date.size() != 8 && date.size() != 10) {
        code = 2;
        return;
    }
    int16_t month = number_at(date, 0);
    int16_t day = number_at(date, 3);
    int16_t year = number_at(date, 6);
    if (year < 100) {
        year = static_cast<int16_t>(1900 + year);
    }
    int16_t valid = 0;
    CHECKDAT(month, day, year, valid);
    if (valid != 0) {
        code = 2;
        return;
    }
    int32_t start = 0;
    DATEA2R(month, day, year, start);
    int64_t moved = direction == 0 ? int64_t{start} + days : int64_t{start} - days;
    // The last day whose year a 16-bit year number still holds.
    static const int32_t kLastDay = [] {
        int32_t last = 0;
        DATEA2R(12, 31, 32767, last);
        return last;
    }();
    if (moved < 0 || moved > kLastDay) {
        code = 3;
        return;
    }
    code = 0;
    DATER2A(month, day, year, static_cast<int32_t>(moved));
    result = date;
    DATEN2S(month, day, year, result, "");
}

}  // namespace parcelon::dates
