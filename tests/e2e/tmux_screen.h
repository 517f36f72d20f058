// A sysop's terminal for the door: a detached tmux server of its own, 80 x 25, with one pane
// that runs the door under a small shell wrapper. The wrapper records the terminal settings
// before and after the door and its exit code, so a test can see that the door gave the
// terminal back as it found it, and then keeps the pane open for a while.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/door_harness.h"

namespace parcelon::e2e {

// True when a tmux program can be run.
bool tmux_available();

// A pane's text split into its rows.
std::vector<std::string> lines_of(const std::string& screen);

class TmuxScreen {
  public:
    // Starts the door with `args` in `board`'s directory, in a pane with the given TERM, after
    // the shell commands `before` (what the sysop's terminal showed before the door).
    TmuxScreen(const BoardDir& board, const std::vector<std::string>& args,
               const std::string& term = "screen", const std::string& before = "");
    ~TmuxScreen();
    TmuxScreen(const TmuxScreen&) = delete;
    TmuxScreen& operator=(const TmuxScreen&) = delete;

    bool started() const { return started_; }
    // The pane's text, one line per row, trailing blanks cut.
    std::string screen() const;
    // The pane's text once `text` shows in it and the screen has held still for one look, or
    // nothing at the deadline. The pane is looked at every 50 ms: tmux tells nobody when a pane
    // changes.
    std::optional<std::string> wait_for_screen(std::string_view text,
                                               milliseconds timeout = kPatience) const;
    // Types the keys as they are (no key names).
    void type(std::string_view keys) const;
    void enter() const;
    // Tmux key names, e.g. "F1", "M-h" (Alt-H), "C-c".
    void keys(const std::string& names) const;
    // Makes the pane `columns` x `rows`; the door gets SIGWINCH as from a real terminal.
    void resize(int columns, int rows) const;
    // The door's exit code once the wrapper has finished, or nothing at the deadline.
    std::optional<int> wait_exit(milliseconds timeout = kPatience) const;
    // A tmux format of the pane, e.g. "#{alternate_on}".
    std::string pane_format(std::string_view format) const;
    // tmux's paste buffers, one line each: where a clipboard sequence (OSC 52) drawn in the pane
    // lands.
    std::string paste_buffers() const;
    // Terminal settings (stty -g) the wrapper saw before and after the door.
    std::string settings_before() const;
    std::string settings_after() const;

  private:
    ProgramResult tmux(std::vector<std::string> args) const;

    const BoardDir& board_;
    std::string socket_;
    bool started_ = false;
};

}  // namespace parcelon::e2e
