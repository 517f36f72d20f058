// How the 80 x 25 local screen is laid out on the sysop's terminal. Plain data and code; the
// presenter draws the result.
//
// A terminal of at least 80 x 25 shows the screen as it is, in its top left corner. A smaller
// one keeps what the sysop needs: the status bar on its two bottom rows, on its top row a
// notice naming the size needed and the size it has, and between them as many rows of the
// window as fit, ending with the cursor's row, so that the prompt the door waits at stays in
// view. Columns past the terminal's right edge are cut.
#pragma once

#include <string>
#include <vector>

#include "screen/video_memory.h"

namespace parcelon::screen {

struct FittedScreen {
    int rows = 0;
    int columns = 0;
    std::vector<Cell> cells;  // rows x columns
    int cursor_row = -1;      // -1: the cursor's cell is not on the terminal
    int cursor_col = -1;

    const Cell& at(int row, int col) const { return cells[row * columns + col]; }
    bool operator==(const FittedScreen&) const = default;
};

// The notice a terminal of `lines` x `columns` gets (before it is cut to the terminal's width).
std::string small_terminal_notice(int lines, int columns);

// The terminal's cells for `screen` on a terminal of `lines` x `columns` (both at least 1).
FittedScreen fit_screen(const VideoMemory& screen, int lines, int columns);

}  // namespace parcelon::screen
