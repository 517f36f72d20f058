// The number-reading rule on any text, and the rounding that follows it everywhere it is used.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "support/text.h"

namespace {

using parcelon::support::read_number;

bool is_skipped(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool same(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Length of the decimal number at the start of `text` in the form strtod reads too
// ([sign] digits [. digits] [E|D [sign] digits]), or 0 when the text does not start with one.
// The exponent marker D is the only difference; `text` gets it changed to E.
size_t plain_decimal(std::string& text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return 0;
    }
    size_t mantissa_end = i;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        size_t marker = i++;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        size_t exponent_digits = 0;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
            ++exponent_digits;
        }
        if (exponent_digits == 0) {
            return mantissa_end;
        }
        text[marker] = 'e';
    }
    return i;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const double value = read_number(text);
    FUZZ_CHECK(!std::isnan(value));

    // Blanks, tabs, CR and LF are skipped wherever they stand.
    std::string squeezed;
    for (char c : text) {
        if (!is_skipped(c)) {
            squeezed.push_back(c);
        }
    }
    FUZZ_CHECK(same(read_number(squeezed), value));
    // Reading stops at the first character that cannot continue the number; Z continues none.
    FUZZ_CHECK(same(read_number(text + "Z"), value));

    // A decimal number strtod can read too gives the same value, overflow to infinity and
    // underflow included. Cut at a zero byte: strtod stops there, read_number does not
    // take it as a number either.
    std::string decimal = squeezed.substr(0, squeezed.find('\0'));
    if (size_t length = plain_decimal(decimal); length > 0) {
        decimal.resize(length);
        FUZZ_CHECK(same(value, std::strtod(decimal.c_str(), nullptr)));
    }

    // Nearest integer with halves to even (the default rounding mode), clamped to the range.
    const double nearest = std::nearbyint(value);
    const int16_t small = parcelon::support::round_to_int16(value);
    const int32_t large = parcelon::support::round_to_int32(value);
    if (std::fabs(nearest) <= 32767) {
        FUZZ_CHECK(small == nearest);
    } else {
        FUZZ_CHECK(small == (nearest < 0 ? -32768 : 32767));
    }
    if (std::fabs(nearest) <= 2147483647.0) {
        FUZZ_CHECK(large == nearest);
    } else {
        FUZZ_CHECK(large == (nearest < 0 ? INT32_MIN : INT32_MAX));
    }
    return 0;
}
