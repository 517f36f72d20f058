/*
 * Emulates a text window in the video memory: printed bytes are stored, move the cursor, scroll
 * the window or drive a small colour and clear interpreter. WINOPEN must come before WINPRINT,
 * which refuses a window that is not open; WINANSI turns the interpreter on and may come before or
 * after. The Window keeps position, attribute and half-read sequence between calls, so text may be
 * cut anywhere. The screen's cursor is brought up to date only when a window is opened or a print
 * ends.
 */
#include "screen/window.h"

#include <algorithm>

#include "screen/cell_look.h"

namespace parcelon::screen {

namespace {

using screen::VideoMemory;

constexpr int kNotOpen = 0xFF;
constexpr int kHandle = 1;
constexpr int kHighestPage = 3;
// Parameters saturate here so that a long run of digits cannot overflow the 16-bit field.
constexpr int kParamMax = 32767;

constexpr uint8_t kEsc = 27;
constexpr uint8_t kIntensity = 0x08;
constexpr uint8_t kBlink = 0x80;

void sync_cursor(VideoMemory& screen, const Window& w) {
    screen.cursor_row = w.row;
    screen.cursor_col = w.col;
}

void fill_row(VideoMemory& screen, const Window& w, int row) {
    for (int col = w.left; col <= w.right; ++col) {
        screen.at(row, col) = {' ', w.attribute};
    }
}

void clear_window(VideoMemory& screen, Window& w) {
    for (int row = w.top; row <= w.bottom; ++row) {
        fill_row(screen, w, row);
    }
    w.row = w.top;
    w.col = w.left;
}

// Copies from the top down, so each row is read before it is overwritten; the other direction
// would repeat the bottom row through the window.
void scroll_up(VideoMemory& screen, const Window& w) {
    for (int row = w.top; row < w.bottom; ++row) {
        for (int col = w.left; col <= w.right; ++col) {
            screen.at(row, col) = screen.at(row + 1, col);
        }
    }
    fill_row(screen, w, w.bottom);
}

// Leaves the column alone, so a bare line feed continues below the last character.
void line_feed(VideoMemory& screen, Window& w) {
    if (w.row >= w.bottom) {
        scroll_up(screen, w);
    } else {
        ++w.row;
    }
}

void store(VideoMemory& screen, Window& w, uint8_t ch) {
    screen.at(w.row, w.col) = {ch, w.attribute};
    ++w.col;
    // Wraps as soon as the last column is filled, so a character in the bottom right corner
    // scrolls the window at once.
    if (w.col > w.right) {
        w.col = w.left;
        line_feed(screen, w);
    }
}

void select_graphic_rendition(Window& w) {
    // Codes apply from left to right, and others are ignored. From attribute 7, ESC[1;33m sets
    // 0x0F, then puts PC colour 6 in the low bits: 0x0E. ESC[m has one parameter, still 0, and so
    // resets.
    for (int i = 0; i <= w.param_index; ++i) {
        int p = w.params[i];
        if (p == 0) {
            w.attribute = 7;
        } else if (p == 1) {
            w.attribute |= kIntensity;
        } else if (p == 5) {
            w.attribute |= kBlink;
        } else if (p >= 30 && p <= 37) {
            w.attribute = static_cast<uint8_t>((w.attribute & ~0x07) | pc_colour(p - 30));
        } else if (p >= 40 && p <= 47) {
            w.attribute = static_cast<uint8_t>((w.attribute & ~0x70) | (pc_colour(p - 40) << 4));
        }
    }
}

// Returns true when the interpreter takes the character (nothing is stored).
bool interpret(VideoMemory& screen, Window& w, uint8_t ch) {
    switch (w.escape_state) {
        case 0:
            if (ch != kEsc) {
                return false;
            }
            w.params.fill(0);
            w.param_index = 0;
            w.escape_state = 1;
            return true;
        case 1:
            w.escape_state = 0;
            if (ch == '[') {
                w.escape_state = 2;
                return true;
            }
            // The ESC is dropped and this character is stored like any other.
            return false;
        default:
            break;
    }
    if (ch == '=') {
        return true;
    }
    if (ch >= '0' && ch <= '9') {
        int& p = w.params[w.param_index];
        p = std::min(p * 10 + (ch - '0'), kParamMax);
        return true;
    }
    if (ch == ';') {
        // Parameters past the tenth stay in the last slot instead of writing beyond the array.
        if (w.param_index + 1 < static_cast<int>(w.params.size())) {
            ++w.param_index;
        }
        return true;
    }
    w.escape_state = 0;
    if (ch == 'm') {
        select_graphic_rendition(w);
        return true;
    }
    if (ch == 'J' && w.params[0] == 2) {
        clear_window(screen, w);
        return true;
    }
    // An unhandled final character ends the sequence and is itself stored.
    return false;
}

}  // namespace

void WINOPEN(VideoMemory& screen, Window& window, int handle, int page, int top_row, int left_col,
             int bottom_row, int right_col, int16_t& result) {
    if (handle != kHandle) {
        result = -1;
        return;
    }
    if (page < 0 || page > kHighestPage) {
        result = -10;
        return;
    }
    // Only the whole-width window over rows 1-23 is ever asked for; other edges are kept on the
    // screen so that no later write can leave the video memory.
    int top = std::clamp(top_row - 1, 0, VideoMemory::kRows - 1);
    // Using top and left as the lower bounds keeps the window at least one cell in size. Rows 1 to
    // 23 become 0 to 22.
    int bottom = std::clamp(bottom_row - 1, top, VideoMemory::kRows - 1);
    int left = std::clamp(left_col - 1, 0, VideoMemory::kColumns - 1);
    int right = std::clamp(right_col - 1, left, VideoMemory::kColumns - 1);
    window.page = page;
    window.top = top;
    window.left = left;
    window.bottom = bottom;
    window.right = right;
    // Only the cursor moves; the cells, attribute and interpreter setting stay as they were.
    window.row = top;
    window.col = left;
    sync_cursor(screen, window);
    result = 0;
}

void WINANSI(Window& window, int handle, int16_t& result) {
    if (handle != kHandle) {
        result = -1;
        return;
    }
    window.ansi = true;
    window.escape_state = 0;
    result = 0;
}

void WINPRINT(VideoMemory& screen, Window& window, int handle, std::string_view text,
              int16_t& result) {
    if (handle != kHandle) {
        result = -1;
        return;
    }
    if (window.top == kNotOpen) {
        result = -11;
        return;
    }
    result = 0;
    // Returns before the cursor is synchronised, so printing nothing leaves the screen's cursor
    // untouched.
    if (text.empty()) {
        return;
    }
    for (char c : text) {
        uint8_t ch = static_cast<uint8_t>(c);
        // These four control codes act even inside an escape sequence and leave its state as it
        // is.
        switch (ch) {
            case 13:
                window.col = window.left;
                break;
            case 8:
                if (window.col > window.left) {
                    --window.col;
                }
                break;
            case 10:
                line_feed(screen, window);
                break;
            case 12:
                clear_window(screen, window);
                break;
            default:
                if (!(window.ansi && interpret(screen, window, ch))) {
                    store(screen, window, ch);
                }
                break;
        }
    }
    sync_cursor(screen, window);
}

void VIDWRITE(VideoMemory& screen, std::string_view text, int row, int col, int /*page*/,
              int /*fast*/) {
    if (row < 1 || row > VideoMemory::kRows || col < 1 || col > VideoMemory::kColumns) {
        return;
    }
    // The text stays on its row: the status bar must never spill into another row.
    size_t room = static_cast<size_t>(VideoMemory::kColumns - (col - 1));
    size_t count = std::min(text.size(), room);
    for (size_t i = 0; i < count; ++i) {
        screen.at(row - 1, col - 1 + static_cast<int>(i)).ch = static_cast<uint8_t>(text[i]);
    }
}

}  // namespace parcelon::screen
