#include "terminal/output.h"

#include <string>
#include <utility>

#include "screen/window.h"
#include "terminal/charset.h"
#include "terminal/exits.h"

namespace parcelon {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// PC colour number 0-7 to its ANSI colour digit.
constexpr char kPcToAnsi[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// Window first, then the line: the sysop sees a text even when the send finds the carrier gone.
void emit(Door& door, std::string_view text) {
    window_write(door, text);
    line_send(door, text);
}

}  // namespace

void window_write(Door& door, std::string_view text) {
    int16_t result = 0;  // the window calls cannot fail here
    screen::WINPRINT(door.local.screen, door.local.window, 1, text, result);
}

void line_send(Door& door, std::string_view text) {
    // A closed line takes nothing, now or later.
    if (!door.sys.line.is_open()) {
        return;
    }
    door.caller.line_pending.append(caller_text(text, door.caller.charset));
    if (door.caller.line_pending.size() >= kLineGather) {
        flush_line(door);
    }
}

void flush_line(Door& door) {
    if (door.caller.line_pending.empty()) {
        return;
    }
    // Taken out first: the carrier exit prints, and what it prints must not go out twice.
    const std::string bytes = std::move(door.caller.line_pending);
    door.caller.line_pending.clear();
    door.sys.line.send(bytes);
    check_carrier(door);
}

void TPRINT(Door& door, std::string_view text, std::string_view terminator) {
    if (terminator == ";") {
        emit(door, text);
        return;
    }
    std::string whole(text);
    whole += kLineEnd;
    emit(door, whole);
}

void TCOLOR(Door& door, int16_t foreground, int16_t background) {
    if (door.SESSION.DISPMODE == "M") {
        return;
    }
    emit(door, "\x1b[0m");
    int fg = foreground;
    if (fg > 15) {
        emit(door, "\x1b[5m");
        fg -= 16;
    }
    if (fg > 7) {
        emit(door, "\x1b[1m");
        fg -= 8;
    }
    if (fg >= 0 && fg <= 7) {
        const char code[] = {'\x1b', '[', '3', kPcToAnsi[fg], 'm'};
        emit(door, std::string_view(code, sizeof code));
    }
    if (background >= 0 && background <= 7) {
        const char code[] = {'\x1b', '[', '4', kPcToAnsi[background], 'm'};
        emit(door, std::string_view(code, sizeof code));
    }
}

void TCLS(Door& door) {
    if (door.SESSION.DISPMODE == "C") {
        // Terminals of the VT100 family clear without moving the cursor, so the caller's
        // screen is also sent home; window 1 homes its cursor on the clear alone.
        constexpr std::string_view kClear = "\x1b[2J";
        line_send(door, "\x1b[2J\x1b[H");
        window_write(door, kClear);
        return;
    }
    emit(door, "\f");
}

void TBLANK(Door& door, int16_t count) {
    for (int16_t i = 0; i < count; ++i) {
        TPRINT(door, " ", "");
    }
}

void check_carrier(Door& door) {
    if (door.caller.carrier_armed && !door.caller.in_carrier_exit && door.sys.line.carrier_lost()) {
        CARRIERLOST(door);
    }
}

void refresh_local(Door& door) {
    door.sys.console.present(door.local.screen);
}

}  // namespace parcelon
