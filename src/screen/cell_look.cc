#include "screen/cell_look.h"

namespace parcelon::screen {

namespace {

// PC colour number (black, blue, green, cyan, red, magenta, brown, white) to ANSI number.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

CellLook cell_look(uint8_t attr) {
    CellLook look;
    look.foreground = kAnsiColour[attr & 0x07];
    look.background = kAnsiColour[(attr >> 4) & 0x07];
    look.bold = (attr & 0x08) != 0;
    look.blink = (attr & 0x80) != 0;
    return look;
}

}  // namespace parcelon::screen
