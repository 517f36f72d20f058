#include "support/secs2hms.h"

#include <cstdio>
#include <cstdlib>

namespace parcelon::support {

std::string SECS2HMS(int32_t seconds) {
    // Two hour digits hold at most 99:59:59; a negative count or one of 100 hours or more is
    // shown by its magnitude modulo 100 hours so that the text keeps its eight characters.
    constexpr int64_t kHundredHours = 100 * 3600;
    int64_t value = std::llabs(static_cast<int64_t>(seconds)) % kHundredHours;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(value / 3600),
                  static_cast<int>(value % 3600 / 60), static_cast<int>(value % 60));
    return text;
}

}  // namespace parcelon::support
