// Code page 437, the PC's character set, as Unicode: the glyphs the local screen shows for the
// bytes of the video memory. The control range 1-31 and 127 show their PC graphic symbols
// (smileys, card suits, arrows, the house); byte 0 shows as a blank.
#pragma once

#include <cstdint>

namespace parcelon::screen {

char32_t cp437_to_unicode(uint8_t byte);

}  // namespace parcelon::screen
