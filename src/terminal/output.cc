#include "terminal/output.h"

#include <string>
#include <utility>

#include "screen/cell_look.h"
#include "screen/window.h"
#include "terminal/charset.h"

namespace parcelon {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The ANSI code that sets PC colour `pc` (0-7): `layer` '3' sets the foreground, '4' the
// background.
std::string colour_code(char layer, int pc) {
    return {'\x1b', '[', layer, static_cast<char>('0' + screen::ansi_colour(pc)), 'm'};
}

// Window first, then the line: the sysop sees a text even when the send finds the carrier gone.
void emit(const Screens& to, std::string_view text) {
    window_write(to.local, text);
    line_send(to.caller, to.line, text);
}

}  // namespace

void window_write(LocalScreen& local, std::string_view text) {
    int16_t result = 0;  // the window calls cannot fail here
    screen::WINPRINT(local.screen, local.window, 1, text, result);
}

void line_send(CallerTerminal& caller, platform::Line& line, std::string_view text) {
    // A closed line takes nothing, now or later.
    if (!line.is_open()) {
        return;
    }
    caller.line_pending.append(caller_text(text, caller.charset));
    if (caller.line_pending.size() >= kLineGather) {
        flush_line(caller, line);
    }
}

void flush_line(CallerTerminal& caller, platform::Line& line) {
    if (caller.line_pending.empty()) {
        return;
    }
    const std::string bytes = std::move(caller.line_pending);
    caller.line_pending.clear();
    line.send(bytes);
}

void TPRINT(Screens to, std::string_view text, std::string_view terminator) {
    if (terminator == ";") {
        emit(to, text);
        return;
    }
    std::string whole(text);
    whole += kLineEnd;
    emit(to, whole);
}

std::string colour_sequence(int16_t foreground, int16_t background) {
    std::string code = "\x1b[0m";
    int fg = foreground;
    if (fg > 15) {
        code += "\x1b[5m";
        fg -= 16;
    }
    if (fg > 7) {
        code += "\x1b[1m";
        fg -= 8;
    }
    if (fg >= 0 && fg <= 7) {
        code += colour_code('3', fg);
    }
    if (background >= 0 && background <= 7) {
        code += colour_code('4', background);
    }
    return code;
}

void TCOLOR(Screens to, int16_t foreground, int16_t background) {
    if (to.display_mode == "M") {
        return;
    }
    emit(to, colour_sequence(foreground, background));
}

void TCLS(Screens to) {
    if (to.display_mode == "C") {
        // Terminals of the VT100 family clear without moving the cursor, so the caller's
        // screen is also sent home; window 1 homes its cursor on the clear alone.
        constexpr std::string_view kClear = "\x1b[2J";
        line_send(to.caller, to.line, "\x1b[2J\x1b[H");
        window_write(to.local, kClear);
        return;
    }
    emit(to, "\f");
}

void TBLANK(Screens to, int16_t count) {
    for (int16_t i = 0; i < count; ++i) {
        TPRINT(to, " ", "");
    }
}

void refresh_local(const LocalScreen& local, platform::Console& console) {
    console.present(local.screen);
}

}  // namespace parcelon
