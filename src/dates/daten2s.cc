/*
 * Rewrites a date text in place. The old content supplies the separator and the year's width, so a
 * caller must put a date there first, as CALCDATE does by copying its input.
 */
#include "dates/daten2s.h"

namespace parcelon::dates {

namespace {

// The last `width` characters of `digits` with `padding` in front.
std::string last_digits(const std::string& padding, int32_t value, size_t width) {
    // The padding must bring even a single digit up to width, or the start position would wrap
    // below zero: 7 gives 07, and 2024 gives 24 or 2024.
    std::string digits = padding + std::to_string(value);
    return digits.substr(digits.size() - width);
}

// A plain substr throws when pos is past the end; here a short or empty today yields no digits.
std::string_view piece(std::string_view text, size_t pos, size_t count) {
    return pos < text.size() ? text.substr(pos, count) : std::string_view{};
}

}  // namespace

void DATEN2S(int16_t month, int16_t day, int16_t& year, std::string& text, std::string_view today) {
    if (text.size() != 8 && text.size() != 10) {
        return;
    }
    const char separator = text[2];
    const size_t year_width = text.size() - 6;
    std::string month_digits;
    std::string day_digits;
    std::string year_digits;
    if (month == 0 && day == 0 && year == 0) {
        month_digits = piece(today, 0, 2);
        day_digits = piece(today, 3, 2);
        year_digits = today.size() >= year_width ? today.substr(today.size() - year_width) : today;
    } else {
        // Widened before the digits are cut, so 79 is written as 2079 in the long form.
        if (year < 80) {
            year = static_cast<int16_t>(2000 + year);
        } else if (year < 100) {
            year = static_cast<int16_t>(1900 + year);
        }
        month_digits = last_digits("0", month, 2);
        day_digits = last_digits("0", day, 2);
        year_digits = last_digits("000", year, year_width);
    }
    text = month_digits + separator + day_digits + separator + year_digits;
}

}  // namespace parcelon::dates
