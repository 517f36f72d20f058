#include "terminal/sysop_keys.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "dates/elapsed.h"
#include "support/hms2secs.h"
#include "support/secs2hms.h"
#include "terminal/event_log.h"
#include "terminal/exits.h"

namespace parcelon {

namespace {

// Byte 0 and the PC scan code.
constexpr std::string_view kF1{"\0\x3b", 2};
constexpr std::string_view kAltH{"\0\x23", 2};
constexpr std::string_view kAltU{"\0\x16", 2};
constexpr std::string_view kAltD{"\0\x20", 2};
// Ctrl-C reaches the keyboard as a key only when the terminal does not turn it into SIGINT.
constexpr std::string_view kCtrlC{"\x03"};

constexpr int32_t kStep = 5 * 60;
// The time limit compares clock texts of one day.
constexpr int32_t kLongest = 23 * 3600 + 59 * 60;
constexpr int32_t kHelpSeconds = 30;
constexpr int32_t kTimeNoteSeconds = 10;

int32_t elapsed_seconds(Door& door) {
    std::string elapsed;
    dates::ELAPSED(door.SESSION.STARTTIME, door.sys.clock.time_of_day(), elapsed);
    return support::HMS2SECS(elapsed);
}

void note(Door& door, std::string text, int32_t seconds) {
    door.local.status_note.text = std::move(text);
    door.local.status_note.until = elapsed_seconds(door) + seconds;
}

void toggle_help(Door& door) {
    if (door.local.status_note.text == kHotKeysHelp) {
        door.local.status_note.until = 0;  // gone at the next status bar
        return;
    }
    note(door, kHotKeysHelp, kHelpSeconds);
}

void change_allowance(Door& door, int32_t change) {
    Session& s = door.SESSION;
    const int32_t allowed = std::clamp(support::HMS2SECS(s.TIMEALLOWED) + change, 0, kLongest);
    s.TIMEALLOWED = support::SECS2HMS(allowed);
    const int32_t left = std::max(0, allowed - elapsed_seconds(door)) / 60;
    const std::string sign = change > 0 ? "+" : "-";
    note(door,
         sign + "5 Min: Time Allowed " + s.TIMEALLOWED + ", " + std::to_string(left) +
             " Min(s) Left.",
         kTimeNoteSeconds);
    log_event(door, "time", {{"change", sign + "5"}, {"allowed", s.TIMEALLOWED}});
}

// True when `key` was a hot key and has been acted on.
bool hot_key(Door& door, std::string_view key) {
    if (key == kF1) {
        toggle_help(door);
    } else if (key == kAltH || key == kCtrlC) {
        end_by_sysop(door);
    } else if (key == kAltU) {
        change_allowance(door, kStep);
    } else if (key == kAltD) {
        change_allowance(door, -kStep);
    } else {
        return false;
    }
    return true;
}

}  // namespace

std::string next_local_key(Door& door) {
    std::string key = door.sys.keyboard.read_key();
    if (!key.empty() && hot_key(door, key)) {
        return "";
    }
    return key;
}

}  // namespace parcelon
