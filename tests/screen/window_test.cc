/*
 * Drives the text window over rows 1 to 23 of the local screen, in plain and in ANSI mode. A table
 * of cases prints texts into a freshly opened window, inspects the cells, then compares the
 * cursor. The two status rows below the window start with known text and colour, so that a scroll
 * or clear that reaches too far shows up. Separate tests cover the result codes of refused calls
 * and what a second open leaves in place. Row and column arguments are 1-based, while the window
 * and the video memory keep their positions 0-based.
 */
#include "screen/window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace parcelon::screen {
namespace {

constexpr uint8_t kStatusAttr = 0x1F;

// Window 1 over rows 1-23 on a screen whose status rows already carry text and colour.
struct Screen {
    VideoMemory memory;
    Window window;
    int16_t result = 0;

    explicit Screen(bool ansi) {
        for (int row = 23; row < 25; ++row) {
            for (int col = 0; col < VideoMemory::kColumns; ++col) {
                // Row 24 is filled with '0' and row 25 with '1', so text that moves from one to
                // the other is noticed.
                memory.at(row, col) = {static_cast<uint8_t>('0' + row - 23), kStatusAttr};
            }
        }
        WINOPEN(memory, window, 1, 0, 1, 1, 23, 80, result);
        // The plain-mode cases rely on a newly opened window having ANSI off.
        if (ansi) {
            WINANSI(window, 1, result);
        }
    }
    void print(const std::string& text) { WINPRINT(memory, window, 1, text, result); }
    std::string row(int row1) const {
        std::string text;
        for (int col = 0; col < VideoMemory::kColumns; ++col) {
            text.push_back(static_cast<char>(memory.at(row1 - 1, col).ch));
        }
        // Trailing blanks are dropped. On an all-blank row the search gives npos, and npos + 1
        // wraps to 0, so the result is an empty string.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    uint8_t attr(int row1, int col1) const { return memory.at(row1 - 1, col1 - 1).attr; }
    bool status_rows_untouched() const {
        for (int row = 23; row < 25; ++row) {
            for (int col = 0; col < VideoMemory::kColumns; ++col) {
                if (!(memory.at(row, col) ==
                      Cell{static_cast<uint8_t>('0' + row - 23), kStatusAttr})) {
                    return false;
                }
            }
        }
        return true;
    }
    // Every cell of rows 1-23 is a blank in this attribute.
    bool window_blank(uint8_t attribute) const {
        for (int row = 0; row < 23; ++row) {
            for (int col = 0; col < VideoMemory::kColumns; ++col) {
                if (!(memory.at(row, col) == Cell{' ', attribute})) {
                    return false;
                }
            }
        }
        return true;
    }
};

struct WindowCase {
    const char* name;
    bool ansi;
    // Kept as separate calls because an escape sequence may begin in one and end in a later one.
    std::vector<std::string> texts;  // one WINPRINT call each
    std::function<void(Screen&)> check;
    int cursor_row;  // 1-based, after the texts
    int cursor_col;
};

std::string numbered_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        // The last line gets no CR LF, so 23 lines fill the window exactly and leave the cursor on
        // row 23 without a scroll.
        text += "L" + std::to_string(i) + (i < count ? "\r\n" : "");
    }
    return text;
}

// Attributes are expected in PC order, where red is 4, brown 6 and blue 1, not in ANSI order,
// where they are 1, 3 and 4. So 1;5;33;40 gives 0x80 for blink plus 0x08 for bold plus 6 for
// brown, which is 0x8E.
const WindowCase kCases[] = {
    {"full line then CR LF leaves an empty line",
     true,
     {std::string(80, 'A') + "\r\n" + "next"},
     [](Screen& s) {
         // Storing the 80th character already moves the cursor to row 2, so the CR LF after it
         // goes on to row 3 and row 2 stays empty.
         EXPECT_EQ(s.row(1), std::string(80, 'A'));
         EXPECT_EQ(s.row(2), "");
         EXPECT_EQ(s.row(3), "next");
     },
     3,
     5},
    {"line feed on the bottom row scrolls rows 1-23 only",
     true,
     {numbered_lines(23), "\x1b[44m\r\nX"},
     [](Screen& s) {
         EXPECT_EQ(s.row(1), "L2");
         EXPECT_EQ(s.row(22), "L23");
         EXPECT_EQ(s.row(23), "X");
         EXPECT_EQ(s.attr(23, 80), 0x17);  // the new line is blank in the current attribute
         EXPECT_TRUE(s.status_rows_untouched());
     },
     23,
     2},
    {"a stored character in the last column of the bottom row scrolls",
     true,
     {numbered_lines(23), "\r" + std::string(80, 'B')},
     [](Screen& s) {
         // The CR goes back to column 1 and the letters overwrite L23. The 80th one scrolls at
         // once, which lifts L22 to row 21 and the letters to row 22.
         EXPECT_EQ(s.row(21), "L22");
         EXPECT_EQ(s.row(22), std::string(80, 'B'));
         EXPECT_EQ(s.row(23), "");
         EXPECT_TRUE(s.status_rows_untouched());
     },
     23,
     1},
    {"ESC [ 2 J after a reset clears in light grey and homes",
     true,
     {"\x1b[31;44mcoloured\r\nlines", "\x1b[0m\x1b[2J"},
     [](Screen& s) {
         EXPECT_TRUE(s.window_blank(0x07));
         EXPECT_TRUE(s.status_rows_untouched());
     },
     1,
     1},
    {"form feed clears in the current attribute and homes",
     true,
     {"\x1b[32mtext\r\nmore\f"},
     [](Screen& s) {
         EXPECT_TRUE(s.window_blank(0x02));
         EXPECT_TRUE(s.status_rows_untouched());
     },
     1,
     1},
    {"form feed in plain mode clears as well",
     false,
     {"text\r\nmore\f"},
     [](Screen& s) { EXPECT_TRUE(s.window_blank(0x07)); },
     1,
     1},
    {"backspace at the left edge does nothing",
     true,
     {"\bX"},
     [](Screen& s) { EXPECT_EQ(s.row(1), "X"); },
     1,
     2},
    {"backspace moves left without erasing",
     true,
     {"abc\b\b"},
     [](Screen& s) { EXPECT_EQ(s.row(1), "abc"); },
     1,
     2},
    {"backspace blank backspace erases one character",
     true,
     {"abc\b \b"},
     [](Screen& s) { EXPECT_EQ(s.row(1), "ab"); },
     1,
     3},
    {"plain mode stores ESC like any character",
     false,
     {"\x1b[31mR"},
     [](Screen& s) {
         // ESC, [, 3, 1 and m take columns 1 to 5, so R lands in column 6 with its colour
         // unchanged.
         EXPECT_EQ(s.row(1), "\x1b[31mR");
         EXPECT_EQ(s.attr(1, 6), 0x07);
     },
     1,
     7},
    {"31;44 gives red on blue",
     true,
     {"\x1b[31;44mZ"},
     [](Screen& s) {
         EXPECT_EQ(s.row(1), "Z");
         // ANSI red 1 becomes PC red 4 and ANSI blue 4 becomes PC blue 1, shifted into the high
         // half: 0x10 + 0x04.
         EXPECT_EQ(s.attr(1, 1), 0x14);
     },
     1,
     2},
    {"bold, blink, brown on black",
     true,
     {"\x1b[1;5;33;40mY"},
     [](Screen& s) { EXPECT_EQ(s.attr(1, 1), 0x8E); },
     1,
     2},
    {"a sequence without parameters resets",
     true,
     {"\x1b[1;31m\x1b[mN"},
     [](Screen& s) { EXPECT_EQ(s.attr(1, 1), 0x07); },
     1,
     2},
    {"ESC followed by another character prints that character",
     true,
     {"\x1bxy"},
     [](Screen& s) { EXPECT_EQ(s.row(1), "xy"); },
     1,
     3},
    {"a sequence split across two calls",
     true,
     {"\x1b[3", "6;4", "1mS"},
     [](Screen& s) {
         EXPECT_EQ(s.row(1), "S");
         // The three pieces join to 36;41: cyan is PC 3 and red is PC 4, hence 0x43. The digits
         // read so far must survive between calls.
         EXPECT_EQ(s.attr(1, 1), 0x43);
     },
     1,
     2},
    {"a control character inside a sequence acts at once and the sequence goes on",
     true,
     {"ab\x1b[3\r1mX"},
     [](Screen& s) {
         // The CR moves the cursor to column 1 while the digits 3 and 1 still join to 31, so a red
         // X replaces the a.
         EXPECT_EQ(s.row(1), "Xb");
         EXPECT_EQ(s.attr(1, 1), 0x04);
     },
     1,
     2},
    {"J with another parameter and unknown finals are stored",
     true,
     {"ab\x1b[J\x1b[1J\x1b[5Ac"},
     [](Screen& s) { EXPECT_EQ(s.row(1), "abJJAc"); },
     1,
     7},
    {"= is ignored inside a sequence",
     true,
     {"abc\x1b[=2J"},
     [](Screen& s) { EXPECT_TRUE(s.window_blank(0x07)); },
     1,
     1},
    {"a huge parameter saturates and is ignored",
     true,
     {"\x1b[32m\x1b[" + std::string(400, '9') + "mH"},
     [](Screen& s) {
         // The 400 nines change no colour, the green set before them stays, and the H after the m
         // is ordinary text.
         EXPECT_EQ(s.row(1), "H");
         EXPECT_EQ(s.attr(1, 1), 0x02);
     },
     1,
     2},
    {"semicolons past the tenth parameter stay on the last one",
     true,
     {"\x1b[1" + std::string(30, ';') + "31mQ"},
     [](Screen& s) { EXPECT_EQ(s.attr(1, 1), 0x04); },
     1,
     2},
    {"VIDWRITE of 80 characters on row 24 leaves the cursor and attributes",
     true,
     {"abc"},
     [](Screen& s) {
         VIDWRITE(s.memory, std::string(80, 'S'), 24, 1, 0, -1);
         EXPECT_EQ(s.row(24), std::string(80, 'S'));
         EXPECT_EQ(s.attr(24, 1), kStatusAttr);
         EXPECT_EQ(s.attr(24, 80), kStatusAttr);
         EXPECT_EQ(s.row(25), std::string(80, '1'));
     },
     1,
     4},
    {"VIDWRITE stops at the end of its row",
     true,
     {},
     [](Screen& s) {
         VIDWRITE(s.memory, "abcdef", 24, 78, 0, -1);
         // Only columns 78, 79 and 80 are left for the text, so "def" is dropped instead of
         // running on into row 25.
         EXPECT_EQ(s.row(24), std::string(77, '0') + "abc");
         EXPECT_EQ(s.row(25), std::string(80, '1'));
     },
     1,
     1},
};

TEST(Window, Cases) {
    for (const WindowCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new screen for each case keeps colours and half-read sequences from leaking into the
        // next one.
        Screen s(c.ansi);
        for (const std::string& text : c.texts) {
            s.print(text);
            EXPECT_EQ(s.result, 0);
        }
        // Runs before the cursor checks, so they also prove that a VIDWRITE made in here did not
        // move the cursor.
        c.check(s);
        EXPECT_EQ(s.window.row + 1, c.cursor_row);
        EXPECT_EQ(s.window.col + 1, c.cursor_col);
        // The screen's own cursor must follow the window's after each print.
        EXPECT_EQ(s.memory.cursor_row, s.window.row);
        EXPECT_EQ(s.memory.cursor_col, s.window.col);
    }
}

TEST(Window, ResultCodesAndNothingWrittenOnFailure) {
    VideoMemory memory;
    const VideoMemory untouched = memory;
    Window window;
    int16_t result = 0;

    // Printing before any successful open gives -11, which differs from the -1 for a wrong window
    // number.
    WINPRINT(memory, window, 1, "x", result);
    EXPECT_EQ(result, -11);
    EXPECT_EQ(memory.cells, untouched.cells);

    WINOPEN(memory, window, 2, 0, 1, 1, 23, 80, result);
    EXPECT_EQ(result, -1);
    WINOPEN(memory, window, 1, 4, 1, 1, 23, 80, result);
    EXPECT_EQ(result, -10);
    // Neither refused open has stored the top row it was asked for.
    EXPECT_EQ(window.top, 0xFF);

    WINOPEN(memory, window, 1, 0, 1, 1, 23, 80, result);
    EXPECT_EQ(result, 0);
    WINPRINT(memory, window, 2, "x", result);
    EXPECT_EQ(result, -1);
    WINANSI(window, 3, result);
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(window.ansi);
    WINPRINT(memory, window, 1, "", result);
    EXPECT_EQ(result, 0);
    // The successful open and the empty print are covered too: opening paints nothing.
    EXPECT_EQ(memory.cells, untouched.cells);
}

TEST(Window, OpenHomesTheCursorAndKeepsModeAndAttribute) {
    Screen s(true);
    s.print("\x1b[35mabc\r\ndef");
    int16_t result = 0;
    WINOPEN(s.memory, s.window, 1, 0, 1, 1, 23, 80, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(s.memory.cursor_row, 0);
    EXPECT_EQ(s.memory.cursor_col, 0);
    EXPECT_EQ(s.row(2), "def");  // not cleared
    s.print("\x1b[1mX");         // still ANSI, still magenta
    EXPECT_EQ(s.row(1), "Xbc");
    // Magenta 5 was set before the second open; bold adds 8, which makes 0x0D.
    EXPECT_EQ(s.attr(1, 1), 0x0D);
}

}  // namespace
}  // namespace parcelon::screen
