#pragma once

#include <cstdint>
#include <string>

namespace parcelon::support {

// hh:mm:ss with two digits per field (0 to 359999 seconds).
std::string SECS2HMS(int32_t seconds);

}  // namespace parcelon::support
