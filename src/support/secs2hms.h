#pragma once

#include <cstdint>
#include <string>

namespace parcelon::support {

// hh:mm:ss with two digits per field (0 to 359999 seconds). A negative count, or one of 100
// hours or more, is shown by its magnitude modulo 100 hours.
std::string SECS2HMS(int32_t seconds);

}  // namespace parcelon::support
