// The sysop's local screen: draws the 80 x 25 video memory on the terminal the door was
// started from, through ncurses. Code page 437 shows as its glyphs, the PC attributes as
// colours (intensity as bold, blink as blink). Only the cells that changed since the last
// frame are drawn; a resize or a resume redraws everything.
//
// The terminal is taken over only at the first present(), so a run that shows nothing leaves
// it alone. Without a terminal, or when the terminal is the caller's line, the console is
// headless: the screen lives in the video memory only.
#pragma once

#include <cstdio>
#include <string>

#include "platform/console.h"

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

    void present(const VideoMemory& screen) override;
    void bell() override;
    void suspend() override;
    void resume() override;

    bool headless() const { return headless_; }

  private:
    // Takes the terminal over on first use; false when headless or curses cannot start.
    bool start();
    void draw_cell(int row, int col, const Cell& cell);
    void follow_terminal_size();

    int in_fd_;
    int out_fd_;
    bool headless_;
    std::string terminal_type_;
    bool failed_ = false;
    bool suspended_ = false;
    bool full_redraw_ = true;
    bool colours_ = false;
    bool wide_ = false;
    int cursor_shown_ = -1;  // last curs_set() value, -1 before the first
    unsigned resizes_seen_ = 0;
    ::screen* screen_ = nullptr;
    std::FILE* in_ = nullptr;
    std::FILE* out_ = nullptr;
    VideoMemory last_;
};

}  // namespace parcelon::platform
