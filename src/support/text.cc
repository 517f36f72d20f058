/*
 * Reads numbers out of loosely written text and rounds them into integers, next to two plain
 * string helpers. read_number sends a text beginning with & to read_radix and everything else to
 * read_decimal; both pull characters through a NumberReader, which hides the blanks. Neither
 * reports an error: no number gives 0 and one too large gives infinity, which the rounding
 * functions then bring into range.
 */
#include "support/text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace parcelon::support {

namespace {

bool is_skipped(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Hands out the characters of a text with blanks, tabs, CR and LF left out, so that a number
// may be broken by them anywhere ("1 2" is 12, "- 1" is -1).
class NumberReader {
  public:
    explicit NumberReader(std::string_view text) : text_(text) {}

    // Moves past skipped characters first, so it may change the position, yet it gives the same
    // answer until next is called. The zero byte returned at the end is no digit, sign or marker,
    // so the reading loops stop there.
    char peek() {
        while (pos_ < text_.size() && is_skipped(text_[pos_])) {
            ++pos_;
        }
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }
    // Call after peek, which leaves the position on the character to consume; otherwise a blank
    // may be consumed instead.
    void next() { ++pos_; }

  private:
    std::string_view text_;
    size_t pos_ = 0;
};

// Gives -1 for a character that is no digit of the base: F is 15 in base 16, while 8 is refused in
// base 8.
int digit_value(char c, int base) {
    int value = -1;
    if (is_digit(c)) {
        value = c - '0';
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    }
    return value < base ? value : -1;
}

// After "&": "&H" hexadecimal, "&O" or a bare "&" octal.
double read_radix(NumberReader& in) {
    int base = 8;
    char c = in.peek();
    if (c == 'H' || c == 'h') {
        base = 16;
        in.next();
    } else if (c == 'O' || c == 'o') {
        in.next();
    }
    // A double does not wrap on long input: &HFFFF gives 65535, and & without digits gives 0.
    double value = 0;
    for (int digit; (digit = digit_value(in.peek(), base)) >= 0; in.next()) {
        value = value * base + digit;
    }
    return value;
}

// Order of magnitude of a decimal number too large or too small for a double: above 0 it
// overflowed, otherwise it underflowed.
long long decimal_magnitude(std::string_view whole, std::string_view fraction,
                            std::string_view exponent) {
    // Counts the digits before the point, leading zeros aside: "00123" gives 3. If there are none,
    // it is minus the zeros after the point: "0.0005" gives -3.
    long long magnitude = 0;
    size_t first = whole.find_first_not_of('0');
    if (first != std::string_view::npos) {
        magnitude = static_cast<long long>(whole.size() - first);
    } else {
        size_t nonzero = fraction.find_first_not_of('0');
        magnitude = nonzero == std::string_view::npos ? 0 : -static_cast<long long>(nonzero);
    }
    long long shift = 0;
    for (char c : exponent) {
        // The cap keeps a very long exponent from overflowing the sum; the sign character is
        // skipped here and applied below.
        if (is_digit(c) && shift < 1'000'000'000) {
            shift = shift * 10 + (c - '0');
        }
    }
    return exponent.starts_with('-') ? magnitude - shift : magnitude + shift;
}

std::string read_digits(NumberReader& in) {
    std::string digits;
    while (is_digit(in.peek())) {
        digits += in.peek();
        in.next();
    }
    return digits;
}

double read_decimal(NumberReader& in) {
    bool negative = false;
    if (in.peek() == '+' || in.peek() == '-') {
        negative = in.peek() == '-';
        in.next();
    }
    std::string whole = read_digits(in);
    std::string fraction;
    if (in.peek() == '.') {
        in.next();
        fraction = read_digits(in);
    }
    if (whole.empty() && fraction.empty()) {
        return 0;
    }
    std::string exponent;
    char marker = in.peek();
    if (marker == 'E' || marker == 'e' || marker == 'D' || marker == 'd') {
        in.next();
        std::string sign;
        if (in.peek() == '+' || in.peek() == '-') {
            sign = in.peek();
            in.next();
        }
        std::string digits = read_digits(in);
        // "1E" and "1E+" end the number before the E; the mantissa alone counts.
        if (!digits.empty()) {
            exponent = sign + digits;
        }
    }
    // from_chars takes no D as exponent marker, so the text is rebuilt: ".5D3" becomes "0.5e3".
    std::string number = (whole.empty() ? "0" : whole) + "." + fraction;
    if (!exponent.empty()) {
        number += "e" + exponent;
    }
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    // from_chars leaves `value` alone when out of range and does not say which way. 1E400 has
    // magnitude 401 and becomes infinity; 1E-400 has -399 and becomes 0.
    if (error == std::errc::result_out_of_range) {
        value = decimal_magnitude(whole, fraction, exponent) > 0
                    ? std::numeric_limits<double>::infinity()
                    : 0.0;
    }
    return negative ? -value : value;
}

template <typename Int>
Int round_clamped(double value) {
    // NaN would fail both limit tests below and reach the cast, which is undefined for it.
    if (std::isnan(value)) {
        return 0;
    }
    double floor = std::floor(value);
    double fraction = value - floor;
    double rounded = floor;
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0.0)) {
        rounded = floor + 1;
    }
    constexpr double kLow = std::numeric_limits<Int>::min();
    constexpr double kHigh = std::numeric_limits<Int>::max();
    if (rounded <= kLow) {
        return std::numeric_limits<Int>::min();
    }
    if (rounded >= kHigh) {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(rounded);
}

}  // namespace

std::string upper_case(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = upper_letter(c);
    }
    return result;
}

std::string trim_right(std::string_view text) {
    size_t end = text.find_last_not_of(' ');
    return std::string(end == std::string_view::npos ? std::string_view{}
                                                     : text.substr(0, end + 1));
}

double read_number(std::string_view text) {
    NumberReader in(text);
    if (in.peek() == '&') {
        in.next();
        return read_radix(in);
    }
    return read_decimal(in);
}

int16_t round_to_int16(double value) {
    return round_clamped<int16_t>(value);
}

int32_t round_to_int32(double value) {
    return round_clamped<int32_t>(value);
}

}  // namespace parcelon::support
