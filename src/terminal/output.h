// Terminal output: every text goes to local window 1 and to the caller's line alike, as ANSI
// colour (display mode "C") or plain text (display mode "M").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "context/door.h"

namespace parcelon {

// The two screens a text goes to: the caller's, through the line in the session's display
// mode ("C" ANSI colour, "M" plain text), and window 1 of the sysop's local screen. A routine
// that only prints takes this rather than the door; a door converts to it where one is at hand.
struct Screens {
    Screens(Door& door)  // not explicit: wherever there is a door, there are its screens
        : display_mode(door.SESSION.DISPMODE), caller(door.caller), line(door.sys.line),
          local(door.local) {}
    Screens(const std::string& mode, CallerTerminal& terminal, platform::Line& caller_line,
            LocalScreen& local_screen)
        : display_mode(mode), caller(terminal), line(caller_line), local(local_screen) {}

    const std::string& display_mode;
    CallerTerminal& caller;
    platform::Line& line;
    LocalScreen& local;
};

// A terminator of ";" keeps the cursor after the text; any other terminator ends the line.
void TPRINT(Screens to, std::string_view text, std::string_view terminator);
// foreground 0-15, +16 for blinking; background 0-7. Values outside send no colour code.
void TCOLOR(Screens to, int16_t foreground, int16_t background);
// The ANSI sequences TCOLOR sends for these colours.
std::string colour_sequence(int16_t foreground, int16_t background);
void TCLS(Screens to);
void TBLANK(Screens to, int16_t count);

// The longest line the door writes to stay on one row of the caller's screen: one column short
// of the 80, where terminals differ on when they wrap.
inline constexpr size_t kLineWidth = 79;

inline void print(Screens to, std::string_view text) {
    TPRINT(to, text, "");
}
inline void print_stay(Screens to, std::string_view text) {
    TPRINT(to, text, ";");
}

// Writes to window 1 only, and sends to the caller only; the caller gets the text in their
// character set (charset.h), the window keeps code page 437.
void window_write(LocalScreen& local, std::string_view text);
void line_send(CallerTerminal& caller, platform::Line& line, std::string_view text);
// What is sent to the caller is gathered and handed to the line in one piece per screen or
// prompt, not in one write for every colour change and text: flush_line() hands it over. The
// door calls it whenever it is about to wait: for input, in a pause, for a protocol program, at
// the end of the session; and line_send() calls it once kLineGather bytes have gathered.
// Output never ends the session: a line found lost says so through Line::carrier_lost(), and
// the session's waits act on it (end_if_carrier_lost, exits.h).
inline constexpr size_t kLineGather = 8192;
void flush_line(CallerTerminal& caller, platform::Line& line);

// Brings the local terminal up to date with the video memory.
void refresh_local(const LocalScreen& local, platform::Console& console);

}  // namespace parcelon
