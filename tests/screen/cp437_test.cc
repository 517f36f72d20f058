/*
 * Spot-checks the code page 437 to Unicode table with 32 of the 256 byte values, from the symbols
 * below 0x20 through ASCII, accented letters and box drawing to 0xFF.
 */
#include "screen/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace parcelon::screen {
namespace {

TEST(Cp437, GlyphsAsUnicode) {
    struct Case {
        uint8_t byte;
        char32_t glyph;
    };
    const Case cases[] = {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x1A, U'\u2192'},
        {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'},
        {0x80, U'\u00C7'}, {0x81, U'\u00FC'}, {0x9B, U'\u00A2'}, {0xB0, U'\u2591'},
        {0xB3, U'\u2502'}, {0xB4, U'\u2524'}, {0xBA, U'\u2551'}, {0xBF, U'\u2510'},
        {0xC0, U'\u2514'}, {0xC2, U'\u252C'}, {0xC3, U'\u251C'}, {0xC4, U'\u2500'},
        {0xC5, U'\u253C'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xD9, U'\u2518'},
        {0xDA, U'\u250C'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'},
        {0xF8, U'\u00B0'}, {0xFA, U'\u00B7'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
    };
    for (const Case& c : cases) {
        // Both glyphs are compared as uint32_t so that a mismatch prints numbers, and the byte is
        // widened because a uint8_t would stream as a raw character.
        EXPECT_EQ(static_cast<uint32_t>(cp437_to_unicode(c.byte)), static_cast<uint32_t>(c.glyph))
            << "byte " << int{c.byte};
    }
}

}  // namespace
}  // namespace parcelon::screen
