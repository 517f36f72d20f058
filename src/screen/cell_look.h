// PC colours as ANSI colours: how the local screen shows the PC attribute of a cell on a colour
// terminal, and the one table the window's ANSI codes and the caller's colour codes use.
#pragma once

#include <cstdint>

namespace parcelon::screen {

// Colours are ANSI colour numbers (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta,
// 6 cyan, 7 white), which is also how curses numbers them. The PC numbers its colours the
// other way round in the red and blue bits, so PC 1 (blue) is ANSI 4 and PC 6 (brown) is
// ANSI 3. The intensity bit shows as bold (bright), the blink bit as blink.
//
// A PC colour number 0-7 as its ANSI colour number, and an ANSI number as its PC colour: the
// two orders differ only in which end the red and blue bits sit, so one swap serves both ways.
constexpr int ansi_colour(int pc) {
    return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2);
}
constexpr int pc_colour(int ansi) {
    return ansi_colour(ansi);
}

struct CellLook {
    int foreground = 7;
    int background = 0;
    bool bold = false;
    bool blink = false;
    bool operator==(const CellLook&) const = default;
};

CellLook cell_look(uint8_t attr);

}  // namespace parcelon::screen
