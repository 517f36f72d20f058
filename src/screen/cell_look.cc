/*
 * Splits a PC attribute byte into terminal colours: 0x1F gives white on blue, bold, not blinking.
 */
#include "screen/cell_look.h"

namespace parcelon::screen {

CellLook cell_look(uint8_t attr) {
    CellLook look;
    look.foreground = ansi_colour(attr & 0x07);
    look.background = ansi_colour((attr >> 4) & 0x07);
    look.bold = (attr & 0x08) != 0;
    look.blink = (attr & 0x80) != 0;
    return look;
}

}  // namespace parcelon::screen
