// The sysop's local screen: draws the 80 x 25 video memory on the terminal the door was
// started from, through ncurses. Code page 437 shows as its glyphs, the PC attributes as
// colours (intensity as bold, blink as blink). Only the cells that changed since the last
// frame are drawn; a resize or a resume redraws everything. A terminal smaller than 80 x 25
// gets the layout of screen_fit.h.
//
// The screen is drawn on the terminal's normal screen, never its alternate screen, so that
// the last screen (the goodbye, the time-up or carrier notice, the purge's result) is still
// there after the door has ended; giving the terminal back leaves its cursor on a fresh line
// below the status bar, where the shell's prompt then goes.
//
// The terminal is taken over only at the first present(), so a run that shows nothing leaves
// it alone. Without a terminal, or when the terminal is the caller's line, the console is
// headless: the screen lives in the video memory only.
#pragma once

#include <cstdio>
#include <string>

#include "platform/console/console.h"
#include "screen/screen_fit.h"

struct screen;  // ncurses' SCREEN

namespace parcelon::platform {

class PosixConsole : public Console {
  public:
    // Draws on `out_fd` (normally 1) with `in_fd` (normally 0) as the terminal's input side.
    // `headless` keeps the console off the terminal in any case. `terminal_type` overrides
    // TERM (empty: TERM as set).
    PosixConsole(int in_fd, int out_fd, bool headless, std::string terminal_type = {});
    ~PosixConsole() override;
    PosixConsole(const PosixConsole&) = delete;
    PosixConsole& operator=(const PosixConsole&) = delete;

    void present(const screen::VideoMemory& screen) override;
    void bell() override;
    void suspend() override;
    void resume() override;
    // Written only when the console is headless for want of a terminal; never on the caller's.
    void report(std::string_view line) override;

    bool headless() const { return headless_; }
    // The terminal turned out to be the caller's line: the console gives it up if it has it
    // and stays headless from now on.
    void leave_callers_terminal();

  private:
    // Takes the terminal over on first use; false when headless or curses cannot start.
    bool start();
    void draw_cell(int row, int col, const screen::Cell& cell);
    void follow_terminal_size();
    // curses switches to the alternate screen as it takes the terminal (at its first refresh,
    // and again after each suspend); this switches straight back before anything is drawn.
    void leave_alternate_screen();
    // Ends curses and moves the cursor to a fresh line below what was drawn.
    void give_back();
    void write_out(std::string_view bytes);

    int in_fd_;
    int out_fd_;
    bool headless_;
    bool callers_terminal_;  // headless because the terminal is the caller's line
    std::string terminal_type_;
    bool failed_ = false;
    bool suspended_ = false;
    bool full_redraw_ = true;
    bool leave_alternate_ = false;
    int drawn_rows_ = 0;  // terminal rows the last frame used
    bool colours_ = false;
    bool wide_ = false;
    int cursor_shown_ = -1;  // last curs_set() value, -1 before the first
    unsigned resizes_seen_ = 0;
    ::screen* screen_ = nullptr;
    std::FILE* in_ = nullptr;
    std::FILE* out_ = nullptr;
    screen::FittedScreen last_;
};

}  // namespace parcelon::platform
