// The sysop's local screen: the emulated video memory, the window the dialogues write in, and
// what the status bar shows.
#pragma once

#include <cstdint>
#include <string>

#include "screen/video_memory.h"
#include "screen/window.h"

namespace parcelon {

// A line the status bar shows in place of its fields for a while (the sysop's hot keys).
struct StatusNote {
    std::string text;   // empty: none
    int32_t until = 0;  // shown while the elapsed time, in seconds, is below this
    bool shown = false;
};

struct LocalScreen {
    screen::VideoMemory screen;
    screen::Window window;  // window 1, rows 1-23
    StatusNote status_note;
};

}  // namespace parcelon
