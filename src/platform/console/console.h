// The sysop's local terminal: shows the video memory, rings the bell, and steps aside while
// a protocol program owns the terminal.
#pragma once

#include <string_view>

#include "screen/video_memory.h"

namespace parcelon::platform {

class Console {
  public:
    virtual ~Console() = default;
    // Draws what changed since the last call. Headless consoles do nothing.
    virtual void present(const screen::VideoMemory& screen) = 0;
    virtual void bell() = 0;
    // Gives the terminal back to the shell state (before a child runs, at exit).
    virtual void suspend() = 0;
    // Takes the terminal again after suspend() and redraws everything on the next present().
    virtual void resume() = 0;
    // A line for a sysop who has no local screen to read (a run without a terminal, such as a
    // nightly event): written to standard output, which the event mails or logs. A console on
    // a terminal shows it on the screen already and drops it here.
    virtual void report(std::string_view line) = 0;
};

}  // namespace parcelon::platform
