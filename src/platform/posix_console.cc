#include "platform/posix_console.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <utility>

#include "platform/posix_cell_look.h"
#include "platform/posix_cp437.h"
#include "platform/posix_signals.h"

// Last: curses defines many short names; the function forms are enough here.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace parcelon::platform {

namespace {

// cell_look() gives ANSI colour numbers; curses numbers its colours the same way.
static_assert(COLOR_BLACK == 0 && COLOR_RED == 1 && COLOR_GREEN == 2 && COLOR_YELLOW == 3 &&
              COLOR_BLUE == 4 && COLOR_MAGENTA == 5 && COLOR_CYAN == 6 && COLOR_WHITE == 7);

// Colour pair of a PC attribute. Pair 0 is fixed by curses as white on black, so the pairs
// are numbered to make white on black (the usual attribute 7) come out as pair 0.
short pair_for(uint8_t attr) {
    int foreground = attr & 0x07;
    int background = (attr >> 4) & 0x07;
    return static_cast<short>(background * 8 + (7 - foreground));
}

// Wide output needs a locale with a multibyte character set. Only the character type category
// is set: number formatting stays as the C library starts, whatever the sysop's locale.
bool choose_locale() {
    auto is_utf8 = [] { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; };
    auto is_ascii = [] { return std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0; };
    if (std::setlocale(LC_CTYPE, "") != nullptr && !is_ascii()) {
        return true;
    }
    if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && is_utf8()) {
        return true;
    }
    std::setlocale(LC_CTYPE, "C");
    return false;
}

}  // namespace

PosixConsole::PosixConsole(int in_fd, int out_fd, bool headless, std::string terminal_type)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      headless_(headless || !isatty(in_fd) || !isatty(out_fd)),
      terminal_type_(std::move(terminal_type)) {}

PosixConsole::~PosixConsole() {
    if (screen_ != nullptr) {
        set_term(screen_);
        if (!suspended_) {
            endwin();
        }
        delscreen(screen_);
    }
    if (out_ != nullptr) {
        std::fclose(out_);
    }
    if (in_ != nullptr) {
        std::fclose(in_);
    }
}

bool PosixConsole::start() {
    if (screen_ != nullptr) {
        return true;
    }
    if (headless_ || failed_) {
        return false;
    }
    failed_ = true;  // until everything below has worked
    wide_ = choose_locale();
    int in_copy = dup(in_fd_);
    int out_copy = dup(out_fd_);
    in_ = in_copy >= 0 ? fdopen(in_copy, "r") : nullptr;
    out_ = out_copy >= 0 ? fdopen(out_copy, "w") : nullptr;
    if (in_ == nullptr || out_ == nullptr) {
        if (in_ == nullptr && in_copy >= 0) {
            ::close(in_copy);
        }
        if (out_ == nullptr && out_copy >= 0) {
            ::close(out_copy);
        }
        return false;
    }
    screen_ = newterm(terminal_type_.empty() ? nullptr : terminal_type_.c_str(), out_, in_);
    if (screen_ == nullptr) {
        return false;
    }
    set_term(screen_);
    // Input belongs to the keyboard, which reads the terminal itself.
    noecho();
    nonl();
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    if (has_colors() && start_color() == OK && COLORS >= 8 && COLOR_PAIRS >= 64) {
        colours_ = true;
        for (int attr = 0; attr < 128; ++attr) {
            short pair = pair_for(static_cast<uint8_t>(attr));
            if (pair != 0) {
                CellLook look = cell_look(static_cast<uint8_t>(attr));
                init_pair(pair, static_cast<short>(look.foreground),
                          static_cast<short>(look.background));
            }
        }
    }
    resizes_seen_ = resize_signals();
    failed_ = false;
    full_redraw_ = true;
    return true;
}

void PosixConsole::draw_cell(int row, int col, const Cell& cell) {
    CellLook look = cell_look(cell.attr);
    attr_t attrs = A_NORMAL;
    if (look.bold) {
        attrs |= A_BOLD;
    }
    if (look.blink) {
        attrs |= A_BLINK;
    }
    short pair = 0;
    if (colours_) {
        pair = pair_for(cell.attr);
    } else if ((cell.attr & 0x70) != 0 && (cell.attr & 0x07) == 0) {
        attrs |= A_REVERSE;  // dark on light, as a monochrome screen shows it
    }
    wchar_t glyph[2] = {static_cast<wchar_t>(cp437_to_unicode(cell.ch)), L'\0'};
    if (!wide_ && (glyph[0] < 0x20 || glyph[0] > 0x7e)) {
        glyph[0] = cell.ch == 0 || cell.ch == 255 ? L' ' : L'?';
    }
    cchar_t shown;
    setcchar(&shown, glyph, attrs, pair, nullptr);
    // The bottom right cell reports an error (the cursor cannot move on); it is drawn all the same.
    mvwadd_wch(stdscr, row, col, &shown);
}

void PosixConsole::follow_terminal_size() {
    winsize size{};
    if (ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        resizeterm(size.ws_row, size.ws_col);
    }
}

void PosixConsole::present(const VideoMemory& screen) {
    if (!start() || suspended_) {
        return;
    }
    set_term(screen_);
    if (unsigned resizes = resize_signals(); resizes != resizes_seen_) {
        resizes_seen_ = resizes;
        follow_terminal_size();
        full_redraw_ = true;
    }
    int rows = LINES < VideoMemory::kRows ? LINES : VideoMemory::kRows;
    int cols = COLS < VideoMemory::kColumns ? COLS : VideoMemory::kColumns;
    if (full_redraw_) {
        werase(stdscr);
        clearok(stdscr, TRUE);
    }
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) {
            const Cell& cell = screen.at(row, col);
            if (full_redraw_ || !(cell == last_.at(row, col))) {
                draw_cell(row, col, cell);
            }
        }
    }
    last_ = screen;
    full_redraw_ = false;

    int show = screen.cursor_visible ? 1 : 0;
    if (show != cursor_shown_) {
        curs_set(show);
        cursor_shown_ = show;
    }
    int row = screen.cursor_row;
    int col = screen.cursor_col;
    if (row >= 0 && row < rows && col >= 0 && col < cols) {
        wmove(stdscr, row, col);
    }
    wrefresh(stdscr);
}

void PosixConsole::bell() {
    if (!start() || suspended_) {
        return;
    }
    set_term(screen_);
    beep();
}

void PosixConsole::suspend() {
    if (screen_ == nullptr || suspended_) {
        return;
    }
    set_term(screen_);
    endwin();
    suspended_ = true;
}

void PosixConsole::resume() {
    if (!suspended_) {
        return;
    }
    suspended_ = false;
    full_redraw_ = true;  // the next present() takes the terminal back and redraws it
}

}  // namespace parcelon::platform
