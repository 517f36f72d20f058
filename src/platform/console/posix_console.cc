#include "platform/console/posix_console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <utility>

#include "platform/clock/posix_signals.h"
#include "screen/cell_look.h"
#include "screen/cp437.h"

// Last: curses defines many short names; the function forms are enough here.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace parcelon::platform {

namespace {

// screen::cell_look() gives ANSI colour numbers; curses numbers its colours the same way.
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

// A string capability of the terminal, or nullptr when it has none.
const char* capability(const char* name) {
    const char* value = tigetstr(name);
    return value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

// Failures are dropped: the screen is a courtesy, the session goes on.
void write_all(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return;
        }
        done += static_cast<size_t>(wrote);
    }
}

}  // namespace

PosixConsole::PosixConsole(int in_fd, int out_fd, bool headless, std::string terminal_type)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      headless_(headless || !isatty(in_fd) || !isatty(out_fd)),
      callers_terminal_(headless),
      terminal_type_(std::move(terminal_type)) {}

PosixConsole::~PosixConsole() {
    if (screen_ != nullptr) {
        set_term(screen_);
        if (!suspended_) {
            give_back();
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
    // The copies are the door's own: no program it starts may inherit the sysop's terminal.
    int in_copy = fcntl(in_fd_, F_DUPFD_CLOEXEC, 0);
    int out_copy = fcntl(out_fd_, F_DUPFD_CLOEXEC, 0);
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
    // Input belongs to the keyboard, which reads the terminal itself and has set its modes;
    // curses' own (cbreak, which also takes away the translation of Enter to a line feed) are
    // undone, and curses keeps the keyboard's as its program's.
    termios keyboard_modes{};
    const bool keyboard_set = tcgetattr(in_fd_, &keyboard_modes) == 0;
    screen_ = newterm(terminal_type_.empty() ? nullptr : terminal_type_.c_str(), out_, in_);
    if (screen_ == nullptr) {
        return false;
    }
    set_term(screen_);
    noecho();
    nonl();
    if (keyboard_set && tcsetattr(in_fd_, TCSANOW, &keyboard_modes) == 0) {
        def_prog_mode();
    }
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    if (has_colors() && start_color() == OK && COLORS >= 8 && COLOR_PAIRS >= 64) {
        colours_ = true;
        for (int attr = 0; attr < 128; ++attr) {
            short pair = pair_for(static_cast<uint8_t>(attr));
            if (pair != 0) {
                screen::CellLook look = screen::cell_look(static_cast<uint8_t>(attr));
                init_pair(pair, static_cast<short>(look.foreground),
                          static_cast<short>(look.background));
            }
        }
    }
    resizes_seen_ = resize_signals();
    failed_ = false;
    full_redraw_ = true;
    leave_alternate_ = true;
    return true;
}

void PosixConsole::write_out(std::string_view bytes) {
    std::fflush(out_);
    write_all(fileno(out_), bytes);
}

void PosixConsole::leave_alternate_screen() {
    leave_alternate_ = false;
    const char* normal_screen = capability("rmcup");
    if (normal_screen == nullptr) {
        return;  // a terminal without an alternate screen (the Linux console, vt100)
    }
    // The refresh sends the switch to the alternate screen (with nothing drawn yet); the
    // switch back follows it at once.
    werase(stdscr);
    wrefresh(stdscr);
    write_out(normal_screen);
    // The switch back puts the cursor where it was before the switch (below the shell's last
    // lines); curses believes it home, where the refresh left it, and would draw the first
    // row of the next screen at the wrong place, leaving the old text in the top row.
    if (const char* home = capability("home"); home != nullptr) {
        write_out(home);
    } else if (const char* move = capability("cup"); move != nullptr) {
        if (const char* moved = tiparm(move, 0, 0); moved != nullptr) {
            write_out(moved);
        }
    }
    full_redraw_ = true;
}

void PosixConsole::give_back() {
    if (drawn_rows_ == 0) {
        endwin();
        return;
    }
    // curses clears the terminal's bottom row as it ends; when the screen reaches down to it,
    // that row is the status bar's, so a fresh line is scrolled up below it first (with the
    // cursor where curses believes it is, so its own moves stay right).
    const bool at_bottom = LINES <= drawn_rows_;
    if (at_bottom) {
        wmove(stdscr, LINES - 1, 0);
        wrefresh(stdscr);
        write_out("\r\n");
    }
    endwin();
    // Leaving the alternate screen (which curses sends even though it is not on) may put the
    // cursor back where it was when the door started, so it is placed on the fresh line again.
    const char* move = capability("cup");
    if (move == nullptr) {
        return;
    }
    if (const char* moved = tiparm(move, at_bottom ? LINES - 1 : drawn_rows_, 0);
        moved != nullptr) {
        write_out(moved);
    }
}

void PosixConsole::draw_cell(int row, int col, const screen::Cell& cell) {
    screen::CellLook look = screen::cell_look(cell.attr);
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
    wchar_t glyph[2] = {static_cast<wchar_t>(screen::cp437_to_unicode(cell.ch)), L'\0'};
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

void PosixConsole::present(const screen::VideoMemory& screen) {
    if (!start() || suspended_) {
        return;
    }
    set_term(screen_);
    if (unsigned resizes = resize_signals(); resizes != resizes_seen_) {
        resizes_seen_ = resizes;
        follow_terminal_size();
        full_redraw_ = true;
    }
    if (leave_alternate_) {
        leave_alternate_screen();
    }
    screen::FittedScreen fitted =
        screen::fit_screen(screen, LINES > 0 ? LINES : 1, COLS > 0 ? COLS : 1);
    if (fitted.rows != last_.rows || fitted.columns != last_.columns) {
        full_redraw_ = true;
    }
    if (full_redraw_) {
        werase(stdscr);
        clearok(stdscr, TRUE);
    }
    for (int row = 0; row < fitted.rows; ++row) {
        for (int col = 0; col < fitted.columns; ++col) {
            const screen::Cell& cell = fitted.at(row, col);
            if (full_redraw_ || !(cell == last_.at(row, col))) {
                draw_cell(row, col, cell);
            }
        }
    }
    full_redraw_ = false;
    drawn_rows_ = fitted.rows;

    int show = screen.cursor_visible && fitted.cursor_row >= 0 ? 1 : 0;
    if (show != cursor_shown_) {
        curs_set(show);
        cursor_shown_ = show;
    }
    if (fitted.cursor_row >= 0) {
        wmove(stdscr, fitted.cursor_row, fitted.cursor_col);
    }
    last_ = std::move(fitted);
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
    give_back();
    suspended_ = true;
}

void PosixConsole::resume() {
    if (!suspended_) {
        return;
    }
    suspended_ = false;
    full_redraw_ = true;  // the next present() takes the terminal back and redraws it
    leave_alternate_ = true;
}

void PosixConsole::leave_callers_terminal() {
    suspend();
    headless_ = true;
    callers_terminal_ = true;
}

void PosixConsole::report(std::string_view line) {
    if (!headless_ || callers_terminal_ || out_fd_ < 0) {
        return;
    }
    std::string whole(line);
    whole += '\n';
    write_all(out_fd_, whole);
}

}  // namespace parcelon::platform
