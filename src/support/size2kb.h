#pragma once

#include <cstdint>
#include <string_view>

namespace parcelon::support {

// Whole kilobytes of a byte count written in decimal, truncated toward zero.
int32_t SIZE2KB(std::string_view text);

}  // namespace parcelon::support
