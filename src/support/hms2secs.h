#pragma once

#include <cstdint>
#include <string_view>

namespace parcelon::support {

// Seconds of a clock text read at fixed positions: hours 1-2, minutes 4-5, seconds 7-8. Each
// digit is its character code minus that of '0', unchecked; positions past the end count as 0.
int32_t HMS2SECS(std::string_view text);

}  // namespace parcelon::support
