// The local screen window and its escape interpreter on any byte stream, with VIDWRITE calls
// mixed in.
//
// Input: byte 0 bit 0 switches the interpreter on; bytes 1-4 give the window's edges (top,
// left, bottom, right, 1-based, any value) and byte 5 its video page. Then records: a length
// byte L; L below 0x80 is a WINPRINT of the next L bytes, otherwise a VIDWRITE of the next
// L - 0x80 bytes at the row and column given by the two bytes before them (1-based, any value).
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "screen/video_memory.h"
#include "screen/window.h"

namespace {

using parcelon::screen::VideoMemory;
using parcelon::screen::Window;

bool inside_window(const Window& w, int row, int col) {
    return row >= w.top && row <= w.bottom && col >= w.left && col <= w.right;
}

void check_window_state(const VideoMemory& screen, const Window& w) {
    FUZZ_CHECK(0 <= w.top && w.top <= w.bottom && w.bottom < VideoMemory::kRows);
    FUZZ_CHECK(0 <= w.left && w.left <= w.right && w.right < VideoMemory::kColumns);
    FUZZ_CHECK(inside_window(w, w.row, w.col));
    FUZZ_CHECK(screen.cursor_row == w.row && screen.cursor_col == w.col);
    FUZZ_CHECK(w.escape_state >= 0 && w.escape_state <= 2);
    FUZZ_CHECK(w.param_index >= 0 && w.param_index < static_cast<int>(w.params.size()));
    for (int p : w.params) {
        FUZZ_CHECK(p >= 0 && p <= 32767);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) {
        return 0;
    }
    VideoMemory screen;
    // Something to lose outside the window: every cell distinct.
    for (int i = 0; i < VideoMemory::kRows * VideoMemory::kColumns; ++i) {
        screen.cells[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
    }
    Window window;
    int16_t result = 99;
    const int8_t* edges = reinterpret_cast<const int8_t*>(data + 1);
    const int page = static_cast<int8_t>(data[5]);
    parcelon::screen::WINOPEN(screen, window, 1, page, edges[0], edges[1], edges[2], edges[3],
                              result);
    if (page < 0 || page > 3) {
        FUZZ_CHECK(result == -10);
        return 0;
    }
    FUZZ_CHECK(result == 0);
    if (data[0] & 1) {
        parcelon::screen::WINANSI(window, 1, result);
        FUZZ_CHECK(result == 0);
    }
    check_window_state(screen, window);

    std::string_view rest(reinterpret_cast<const char*>(data + 6), size - 6);
    while (!rest.empty()) {
        const uint8_t length = static_cast<uint8_t>(rest.front());
        rest.remove_prefix(1);
        if (length < 0x80) {
            const std::string_view text = rest.substr(0, length);
            rest.remove_prefix(text.size());
            const VideoMemory before = screen;
            parcelon::screen::WINPRINT(screen, window, 1, text, result);
            FUZZ_CHECK(result == 0);
            check_window_state(screen, window);
            // Window-relative output never touches a cell outside the window.
            for (int row = 0; row < VideoMemory::kRows; ++row) {
                const bool row_inside = row >= window.top && row <= window.bottom;
                const auto* now = &screen.at(row, 0);
                const auto* was = &before.at(row, 0);
                FUZZ_CHECK(row_inside
                               ? std::equal(now, now + window.left, was) &&
                                     std::equal(now + window.right + 1, now + VideoMemory::kColumns,
                                                was + window.right + 1)
                               : std::equal(now, now + VideoMemory::kColumns, was));
            }
            continue;
        }
        if (rest.size() < 2) {
            break;
        }
        const int row = static_cast<int8_t>(rest[0]);
        const int col = static_cast<int8_t>(rest[1]);
        rest.remove_prefix(2);
        const std::string_view text = rest.substr(0, length - 0x80);
        rest.remove_prefix(text.size());
        const VideoMemory before = screen;
        parcelon::screen::VIDWRITE(screen, text, row, col, 0, -1);
        // Characters only, on its own row only, from its column on, at most the text's length.
        for (int r = 0; r < VideoMemory::kRows; ++r) {
            for (int c = 0; c < VideoMemory::kColumns; ++c) {
                const auto& now = screen.at(r, c);
                const auto& was = before.at(r, c);
                FUZZ_CHECK(now.attr == was.attr);
                if (now.ch != was.ch) {
                    FUZZ_CHECK(r == row - 1 && c >= col - 1 &&
                               c < col - 1 + static_cast<int>(text.size()));
                    FUZZ_CHECK(now.ch == static_cast<uint8_t>(text[c - (col - 1)]));
                }
            }
        }
        check_window_state(screen, window);
    }
    return 0;
}
