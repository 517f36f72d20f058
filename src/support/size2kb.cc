/*
 * Reads a decimal byte count by hand, ending at the first character that is no digit; a text
 * without digits gives 0.
 */
#include "support/size2kb.h"

namespace parcelon::support {

int32_t SIZE2KB(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && static_cast<unsigned char>(text[pos]) <= ' ') {
        ++pos;
    }
    bool negative = pos < text.size() && text[pos] == '-';
    if (negative) {
        ++pos;
    }
    // Unsigned arithmetic: digits beyond 32 bits wrap around instead of overflowing.
    uint32_t value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        value = value * 10 + static_cast<uint32_t>(text[pos] - '0');
    }
    // Shifting the magnitude before the sign is applied truncates toward zero: "-1536" gives -1.
    int32_t kilobytes = static_cast<int32_t>(value >> 10);
    return negative ? -kilobytes : kilobytes;
}

}  // namespace parcelon::support
