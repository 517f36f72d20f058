#include "terminal/chat.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dates/elapsed.h"
#include "terminal/caller_keys.h"
#include "terminal/event_log.h"
#include "terminal/exits.h"
#include "terminal/output.h"
#include "terminal/statusbar.h"
#include "terminal/sysop_keys.h"
#include "terminal/timeleft.h"

namespace parcelon {

namespace {

constexpr int16_t kSysopColour = 14;
constexpr int16_t kCallerColour = 11;
constexpr size_t kLongestMark = 20;
constexpr std::string_view kEsc = "\x1b";
constexpr size_t kBurst = 256;

enum Who { kSysop = 0, kCaller = 1 };

struct Side {
    std::string mark;
    int16_t colour;
    std::string line;  // typed on the current line so far
};

class ChatScreen {
  public:
    ChatScreen(Screens to, const std::string& user)
        : to_(to),
          sides_{Side{"Sysop> ", kSysopColour, {}},
                 Side{user.substr(0, kLongestMark) + "> ", kCallerColour, {}}} {}

    void take(Who who, Key key) {
        if (key.kind == Key::Kind::kNone) {
            return;
        }
        Side& side = sides_[who];
        if (speaking_ != who) {
            begin(who);
        }
        if (key.kind == Key::Kind::kEnter) {
            print(to_, "");
            side.line.clear();
            speaking_ = -1;
        } else if (key.kind == Key::Kind::kErase) {
            if (!side.line.empty()) {
                side.line.pop_back();
                print_stay(to_, kErase);
            }
        } else {
            if (side.mark.size() + side.line.size() >= kLineWidth) {
                wrap(side);
            }
            side.line += key.c;
            print_stay(to_, std::string(1, key.c));
        }
    }

  private:
    // A line of `who`'s own below the other side's (or on the fresh line after an Enter).
    void begin(Who who) {
        if (speaking_ != -1) {
            print(to_, "");
        }
        const Side& side = sides_[who];
        TCOLOR(to_, side.colour, 0);
        print_stay(to_, side.mark + side.line);
        speaking_ = who;
    }

    // The line is full: its last word goes on in the next line.
    void wrap(Side& side) {
        const size_t blank = side.line.find_last_of(' ');
        std::string carried = blank == std::string::npos ? "" : side.line.substr(blank + 1);
        for (size_t i = 0; i < carried.size(); ++i) {
            print_stay(to_, kErase);
        }
        print(to_, "");
        side.line = std::move(carried);
        print_stay(to_, side.mark + side.line);
    }

    Screens to_;
    std::array<Side, 2> sides_;
    int speaking_ = -1;  // whose line the cursor is on; -1: a fresh line
};

// The colours of a cell's attribute as TCOLOR sends them.
std::string attribute_colours(uint8_t attr) {
    const int blink = (attr & 0x80) != 0 ? 16 : 0;
    return colour_sequence(static_cast<int16_t>((attr & 0x0f) + blink),
                           static_cast<int16_t>((attr >> 4) & 7));
}

// The caller's screen drawn again from the window's cells, up to where the cursor was.
void redraw_for_caller(CallerTerminal& caller, platform::Line& line, bool colour,
                       const screen::VideoMemory& cells, const screen::Window& window) {
    line_send(caller, line, colour ? "\x1b[0m\x1b[2J\x1b[H" : "\f");
    int shown_attr = -1;
    for (int row = window.top; row <= window.row; ++row) {
        int end = window.right + 1;
        if (row == window.row) {
            end = window.col;
        } else {
            while (end > window.left && cells.at(row, end - 1).ch == ' ') {
                --end;
            }
        }
        std::string text;
        for (int col = window.left; col < end; ++col) {
            const screen::Cell cell = cells.at(row, col);
            if (colour && cell.attr != shown_attr) {
                text += attribute_colours(cell.attr);
                shown_attr = cell.attr;
            }
            text += static_cast<char>(cell.ch);
        }
        line_send(caller, line, text);
        if (row < window.row) {
            line_send(caller, line, "\r\n");
        }
    }
    if (colour) {
        line_send(caller, line, attribute_colours(window.attribute));
    }
}

// Both screens as they were before the chat; the status rows stay the status bar's.
void give_screens_back(Screens to, const screen::VideoMemory& saved, const screen::Window& window) {
    for (int row = window.top; row <= window.bottom; ++row) {
        for (int col = 0; col < screen::VideoMemory::kColumns; ++col) {
            to.local.screen.at(row, col) = saved.at(row, col);
        }
    }
    to.local.screen.cursor_row = saved.cursor_row;
    to.local.screen.cursor_col = saved.cursor_col;
    to.local.window = window;
    redraw_for_caller(to.caller, to.line, to.display_mode == "C", saved, window);
}

// Takes what the caller's line holds into the chat; false when it held nothing.
bool take_from_caller(Door& door, ChatScreen& screen, CallerKeys& keys) {
    platform::Line& line = door.sys.line;
    const int waiting = line.data_waiting();
    end_if_carrier_lost(door);
    if (waiting == 0) {
        return false;
    }
    std::string burst(kBurst, '\0');
    burst.resize(line.receive(burst.data(), burst.size()));
    end_if_carrier_lost(door);
    if (!is_protocol_read(burst)) {
        for (const char byte : burst) {
            screen.take(kCaller, keys.take(static_cast<unsigned char>(byte)));
        }
    }
    return !burst.empty();
}

// Waits for and takes what either side types, until the sysop ends the chat. What the caller
// had typed by then is the chat's, not the next prompt's.
void talk(Door& door, ChatScreen& screen) {
    CallerKeys keys;
    for (;;) {
        if (door.sys.waiter.termination_requested()) {
            end_on_request(door);
        }
        const std::string key = door.sys.keyboard.read_key();
        if (key == kEsc || key == kKeyAltC) {
            while (take_from_caller(door, screen, keys)) {
            }
            return;
        }
        if (!key.empty()) {
            if (!act_on_hot_key(door, key)) {
                screen.take(kSysop, local_key(key));
            }
            continue;
        }
        STATUSBAR(door.SESSION, door.local, time_on_line(door.SESSION, door.sys.clock));
        if (take_from_caller(door, screen, keys)) {
            continue;
        }
        flush_line(door.caller, door.sys.line);
        refresh_local(door.local, door.sys.console);
        door.sys.waiter.wait_for_input();
    }
}

}  // namespace

void chat(Door& door) {
    const screen::VideoMemory saved = door.local.screen;
    const screen::Window window = door.local.window;
    const StatusNote note = door.local.status_note;
    const int32_t started = second_of_day(door.sys.clock);
    log_event(door, "chat", {{"state", "start"}});
    door.local.status_note = {"Chat with " + door.SESSION.USERNAME + ": Esc or Alt-C Ends It.",
                              dates::kSecondsPerDay * 2, false};
    TCLS(door);
    TCOLOR(door, 15, 0);
    print(door, "Chat with the Sysop");
    print(door, "");
    ChatScreen screen(door, door.SESSION.USERNAME);
    talk(door, screen);
    const int32_t seconds = dates::seconds_between(started, second_of_day(door.sys.clock));
    const std::string allowed = add_to_allowance(door.SESSION, seconds);
    log_event(door, "chat",
              {{"state", "end"}, {"seconds", std::to_string(seconds)}, {"allowed", allowed}});
    door.local.status_note = note;
    door.local.status_note.shown = true;  // row 25 is cleaned once before the fields come back
    give_screens_back(door, saved, window);
}

}  // namespace parcelon
