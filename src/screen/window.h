// The local screen window: rows 1-23 of the 80 x 25 video memory, scrolling within itself,
// with an optional ANSI (ECMA-48) interpreter for the colour and clear sequences the terminal
// output sends. VIDWRITE addresses the whole screen and is what the status bar uses.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "screen/video_memory.h"

namespace parcelon::screen {

// Window 1 takes the rows 1 to kWindowRows of the screen; the two rows below it are the status
// bar's.
inline constexpr int kWindowRows = VideoMemory::kRows - 2;

// Window results: 0 success, -1 handle other than 1, -10 video page above 3, -11 window not open.
struct Window {
    bool ansi = false;
    int page = 0;
    int top = 0xFF;  // 0-based screen coordinates, inclusive; top 0xFF: not open
    int left = 0;
    int bottom = 0;
    int right = 0;
    int row = 0;  // cursor, 0-based screen coordinates
    int col = 0;
    uint8_t attribute = 7;
    int escape_state = 0;  // 0 normal, 1 after ESC, 2 inside a control sequence
    std::array<int, 10> params{};
    int param_index = 0;
};

void WINOPEN(screen::VideoMemory& screen, Window& window, int handle, int page, int top_row,
             int left_col, int bottom_row, int right_col, int16_t& result);
void WINANSI(Window& window, int handle, int16_t& result);
void WINPRINT(screen::VideoMemory& screen, Window& window, int handle, std::string_view text,
              int16_t& result);
// 1-based row and column; characters only, attributes stay. page and fast are accepted.
void VIDWRITE(screen::VideoMemory& screen, std::string_view text, int row, int col, int page,
              int fast);

}  // namespace parcelon::screen
