#include "screen/cell_look.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace parcelon::screen {
namespace {

TEST(CellLook, PcAttributesAsAnsiColours) {
    struct Case {
        uint8_t attr;
        CellLook look;
    };
    const Case cases[] = {
        {0x07, {7, 0, false, false}},  // light grey on black
        {0x0F, {7, 0, true, false}},   // bright white
        {0x01, {4, 0, false, false}},  // blue
        {0x02, {2, 0, false, false}},  // green
        {0x03, {6, 0, false, false}},  // cyan
        {0x04, {1, 0, false, false}},  // red
        {0x05, {5, 0, false, false}},  // magenta
        {0x06, {3, 0, false, false}},  // brown
        {0x0E, {3, 0, true, false}},   // yellow: bright brown
        {0x1E, {3, 4, true, false}},   // yellow on blue
        {0x4F, {7, 1, true, false}},   // bright white on red
        {0x70, {0, 7, false, false}},  // black on light grey
        {0x8C, {1, 0, true, true}},    // blinking bright red
        {0xF1, {4, 7, false, true}},   // blinking blue on light grey
    };
    for (const Case& c : cases) {
        CellLook got = cell_look(c.attr);
        EXPECT_EQ(got, c.look) << "attribute " << std::hex << int{c.attr} << ": " << got.foreground
                               << "/" << got.background << " bold " << got.bold << " blink "
                               << got.blink;
    }
}

}  // namespace
}  // namespace parcelon::screen
