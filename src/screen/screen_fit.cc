/*
 * Lays the screen out in two steps: it first chooses a screen row for each terminal row, then
 * copies the chosen rows and finds where the cursor landed. A terminal row without a choice keeps
 * what was put in its cells before, which is how the notice survives the copying. Rows and columns
 * are clamped before either step, so neither can index past the video memory or the result.
 */
#include "screen/screen_fit.h"

#include <algorithm>

#include "screen/window.h"

namespace parcelon::screen {

namespace {

constexpr uint8_t kNoticeLook = 0x70;  // black on light grey, apart from whatever is drawn

void copy_row(const VideoMemory& screen, int from, FittedScreen& fitted, int to) {
    for (int col = 0; col < fitted.columns; ++col) {
        fitted.cells[to * fitted.columns + col] = screen.at(from, col);
    }
}

}  // namespace

std::string small_terminal_notice(int lines, int columns) {
    return "The sysop screen needs 80x25; this terminal is " + std::to_string(columns) + "x" +
           std::to_string(lines) + ".";
}

FittedScreen fit_screen(const VideoMemory& screen, int lines, int columns) {
    FittedScreen fitted;
    fitted.rows = std::clamp(lines, 1, VideoMemory::kRows);
    fitted.columns = std::clamp(columns, 1, VideoMemory::kColumns);
    fitted.cells.assign(static_cast<size_t>(fitted.rows * fitted.columns), Cell{});
    const bool cursor_in_columns = screen.cursor_col >= 0 && screen.cursor_col < fitted.columns;
    // Which screen row each terminal row shows.
    std::vector<int> shown(static_cast<size_t>(fitted.rows), -1);
    if (lines >= VideoMemory::kRows && columns >= VideoMemory::kColumns) {
        for (int row = 0; row < fitted.rows; ++row) {
            shown[row] = row;
        }
    } else {
        const std::string notice = small_terminal_notice(lines, columns);
        for (int col = 0; col < fitted.columns; ++col) {
            const char c = col < static_cast<int>(notice.size()) ? notice[col] : ' ';
            fitted.cells[col] = Cell{static_cast<uint8_t>(c), kNoticeLook};
        }
        // The status bar's second row carries its fields; the frame line goes first.
        if (fitted.rows >= 2) {
            shown[fitted.rows - 1] = VideoMemory::kRows - 1;
        }
        if (fitted.rows >= 3) {
            shown[fitted.rows - 2] = VideoMemory::kRows - 2;
        }
        const int window_rows = std::max(0, fitted.rows - 3);
        // The last window row shown is the cursor's unless the clamp moves it. With 10 lines, 7
        // window rows fit: a cursor on row 15 gives first = 9, so rows 9 to 15 show; on row 3 the
        // clamp gives 0.
        const int first =
            std::clamp(screen.cursor_row - window_rows + 1, 0, kWindowRows - window_rows);
        for (int i = 0; i < window_rows; ++i) {
            shown[1 + i] = first + i;
        }
    }
    for (int row = 0; row < fitted.rows; ++row) {
        if (shown[row] < 0) {
            continue;
        }
        copy_row(screen, shown[row], fitted, row);
        // A cursor on a row or column that is cut off leaves both fields at -1.
        if (shown[row] == screen.cursor_row && cursor_in_columns) {
            fitted.cursor_row = row;
            fitted.cursor_col = screen.cursor_col;
        }
    }
    return fitted;
}

}  // namespace parcelon::screen
