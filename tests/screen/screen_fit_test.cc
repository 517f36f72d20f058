/*
 * Checks how the 80 x 25 screen is cut down to a terminal of another size. Each screen row is
 * filled with its own letter, so reading the fitted rows back tells which screen row landed where.
 * The expected layouts are lists of screen row numbers, with a marker for the notice that takes
 * the top row once the terminal is too small. A cursor that falls outside the part shown is
 * expected as -1, -1.
 */
#include "screen/screen_fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parcelon::screen {
namespace {

// Must stay outside 0 to 24, or it would be taken for a screen row in the expected lists.
constexpr int kNotice = -1;

// Every cell of screen row r holds the letter 'A' + r, so a terminal row shows whence it came.
VideoMemory lettered_screen(int cursor_row, int cursor_col) {
    VideoMemory screen;
    for (int row = 0; row < VideoMemory::kRows; ++row) {
        for (int col = 0; col < VideoMemory::kColumns; ++col) {
            // 25 rows run from 'A' to 'Y', so no two rows share a letter and none looks blank.
            screen.at(row, col) = Cell{static_cast<uint8_t>('A' + row), 7};
        }
    }
    screen.cursor_row = cursor_row;
    screen.cursor_col = cursor_col;
    return screen;
}

std::vector<int> rows_from(int first, int count) {
    std::vector<int> rows;
    for (int i = 0; i < count; ++i) {
        rows.push_back(first + i);
    }
    return rows;
}

// The notice, the window rows `first` and on, then the status bar.
std::vector<int> small_layout(int first, int window_rows) {
    std::vector<int> rows = {kNotice};
    for (int row : rows_from(first, window_rows)) {
        rows.push_back(row);
    }
    rows.push_back(23);
    rows.push_back(24);
    return rows;
}

TEST(FitScreen, WhatEachTerminalRowShows) {
    struct Case {
        const char* name;
        int lines;
        int columns;
        int cursor_row;  // on the 80 x 25 screen
        int cursor_col;
        std::vector<int> rows;  // the screen row shown on each terminal row
        int shown_cursor_row;
        int shown_cursor_col;
    } cases[] = {
        {"80 x 25 as it is", 25, 80, 9, 33, rows_from(0, 25), 9, 33},
        {"larger: top left corner", 40, 132, 9, 33, rows_from(0, 25), 9, 33},
        {"70 x 20, prompt in the upper rows", 20, 70, 16, 56, small_layout(0, 17), 17, 56},
        {"70 x 20, prompt at the window's foot", 20, 70, 22, 28, small_layout(6, 17), 17, 28},
        {"70 x 20, prompt half way", 20, 70, 19, 0, small_layout(3, 17), 17, 0},
        {"one row short", 24, 80, 5, 10, small_layout(0, 21), 6, 10},
        {"narrow only", 25, 60, 22, 59, small_layout(1, 22), 22, 59},
        {"cursor right of the cut columns", 25, 60, 22, 61, small_layout(1, 22), -1, -1},
        {"three rows: no window row left", 3, 80, 10, 4, {kNotice, 23, 24}, -1, -1},
        {"two rows: the fields row", 2, 80, 10, 4, {kNotice, 24}, -1, -1},
        {"one row: the notice", 1, 80, 10, 4, {kNotice}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FittedScreen fitted =
            fit_screen(lettered_screen(c.cursor_row, c.cursor_col), c.lines, c.columns);
        // These two stop the case at once, because the loop below indexes c.rows by terminal row.
        ASSERT_EQ(fitted.rows, static_cast<int>(c.rows.size()));
        ASSERT_EQ(fitted.columns, std::min(c.columns, 80));
        // Cutting the notice to the width also keeps the padding count below from going under
        // zero, which would wrap as an unsigned number.
        const std::string notice =
            small_terminal_notice(c.lines, c.columns).substr(0, fitted.columns);
        for (int row = 0; row < fitted.rows; ++row) {
            std::string shown;
            for (int col = 0; col < fitted.columns; ++col) {
                shown.push_back(static_cast<char>(fitted.at(row, col).ch));
            }
            const std::string expected =
                c.rows[row] == kNotice
                    ? notice + std::string(fitted.columns - notice.size(), ' ')
                    : std::string(fitted.columns, static_cast<char>('A' + c.rows[row]));
            EXPECT_EQ(shown, expected) << "terminal row " << row;
        }
        EXPECT_EQ(fitted.cursor_row, c.shown_cursor_row);
        EXPECT_EQ(fitted.cursor_col, c.shown_cursor_col);
    }
}

TEST(FitScreen, NoticeNamesBothSizesAndStandsOut) {
    // The arguments are lines, then columns, while the text puts columns first.
    EXPECT_EQ(small_terminal_notice(20, 70),
              "The sysop screen needs 80x25; this terminal is 70x20.");
    const FittedScreen fitted = fit_screen(VideoMemory{}, 20, 70);
    EXPECT_NE(fitted.at(0, 0).attr, fitted.at(1, 0).attr);
}

}  // namespace
}  // namespace parcelon::screen
