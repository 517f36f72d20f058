// The emulated 80 x 25 text-mode video memory of the local screen: a character byte (code
// page 437) and a PC attribute byte per cell. Plain data; it never does I/O.
//
// Attribute bits: 0-2 foreground, 3 intensity, 4-6 background, 7 blink.
#pragma once

#include <array>
#include <cstdint>

namespace parcelon::screen {

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 7;
    bool operator==(const Cell&) const = default;
};

struct VideoMemory {
    static constexpr int kRows = 25;
    static constexpr int kColumns = 80;

    std::array<Cell, kRows * kColumns> cells{};
    int cursor_row = 0;  // 0-based
    int cursor_col = 0;
    bool cursor_visible = true;

    // 0-based row and column; no bounds check beyond the screen's.
    Cell& at(int row, int col) { return cells[row * kColumns + col]; }
    const Cell& at(int row, int col) const { return cells[row * kColumns + col]; }
};

}  // namespace parcelon::screen
