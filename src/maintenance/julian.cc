#include "maintenance/julian.h"

#include "support/text.h"

namespace parcelon::maintenance {

namespace {

// The number in a fixed piece of the text (1-based `first`, `count` characters); a piece that
// holds no number, or lies past the end, is 0.
int64_t piece_number(std::string_view date, size_t first, size_t count) {
    std::string_view piece = first - 1 < date.size() ? date.substr(first - 1, count) : "";
    return support::round_to_int32(support::read_number(piece));
}

}  // namespace

int64_t julian_day(std::string_view date) {
    const int64_t m = piece_number(date, 1, 2);
    const int64_t d = piece_number(date, 4, 2);
    const int64_t y = piece_number(date, 7, 4);
    // C++ division truncates toward zero, as the formula requires.
    const int64_t a = (m - 14) / 12;
    return d - 32075 + (1461 * (y + 4800 + a)) / 4 + (367 * (m - 2 - 12 * a)) / 12 -
           (3 * ((y + 4900 + a) / 100)) / 4;
}

std::string JULIAN(std::string_view date) {
    return std::to_string(julian_day(date));
}

}  // namespace parcelon::maintenance
