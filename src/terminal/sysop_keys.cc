#include "terminal/sysop_keys.h"

#include <algorithm>
#include <cstdint>

#include "support/hms2secs.h"
#include "support/secs2hms.h"
#include "terminal/chat.h"
#include "terminal/event_log.h"
#include "terminal/exits.h"
#include "terminal/timeleft.h"

namespace parcelon {

namespace {

// Ctrl-C reaches the keyboard as a key only when the terminal does not turn it into SIGINT.
constexpr std::string_view kCtrlC{"\x03"};

constexpr int32_t kStep = 60;
constexpr int32_t kHelpSeconds = 30;
constexpr int32_t kNoteSeconds = 10;

// The status bar shows `text` for `seconds` of the session's time on line.
void note(StatusNote& status, const Session& session, platform::Clock& clock, std::string text,
          int32_t seconds) {
    status.text = std::move(text);
    status.until = support::HMS2SECS(time_on_line(session, clock)) + seconds;
}

void toggle_help(StatusNote& status, const Session& session, platform::Clock& clock) {
    if (status.text == kHotKeysHelp) {
        status.until = 0;  // gone at the next status bar
        return;
    }
    note(status, session, clock, kHotKeysHelp, kHelpSeconds);
}

void change_allowance(Session& session, StatusNote& status, platform::Clock& clock,
                      platform::LogSink& log, int32_t change) {
    const std::string allowed = add_to_allowance(session, change);
    const std::string sign = change > 0 ? "+" : "-";
    note(status, session, clock,
         sign + "1 Min: Time Allowed " + allowed + ", " +
             std::to_string(minutes_left(session, clock)) + " Min(s) Left.",
         kNoteSeconds);
    log_event(SessionLog(log, clock, session), "time",
              {{"change", sign + "1"}, {"allowed", allowed}});
}

void toggle_caller_keys(CallerTerminal& caller, StatusNote& status, const Session& session,
                        platform::Clock& clock, platform::LogSink& log) {
    caller.keys_off = !caller.keys_off;
    const bool off = caller.keys_off;
    note(status, session, clock,
         off ? "Caller's Keyboard Off (Alt-K turns it on)." : "Caller's Keyboard On.",
         kNoteSeconds);
    log_event(SessionLog(log, clock, session), "keyboard", {{"caller", off ? "off" : "on"}});
}

}  // namespace

std::string add_to_allowance(Session& session, int32_t seconds) {
    // The time limit compares clock texts of one day; an allowance the board gave as longer
    // (a whole day) is not cut down by a minute more.
    constexpr int32_t kLongest = 23 * 3600 + 59 * 60;
    const int32_t allowed = support::HMS2SECS(session.TIMEALLOWED);
    session.TIMEALLOWED =
        support::SECS2HMS(std::clamp(allowed + seconds, 0, std::max(kLongest, allowed)));
    return session.TIMEALLOWED;
}

bool act_on_hot_key(Door& door, std::string_view key) {
    if (key == kKeyF1) {
        toggle_help(door.local.status_note, door.SESSION, door.sys.clock);
    } else if (key == kKeyAltH || key == kCtrlC) {
        end_by_sysop(door);
    } else if (key == kKeyAltD) {
        end_back_to_board(door);
    } else if (key == kKeyUp) {
        change_allowance(door.SESSION, door.local.status_note, door.sys.clock, door.sys.log, kStep);
    } else if (key == kKeyDown) {
        change_allowance(door.SESSION, door.local.status_note, door.sys.clock, door.sys.log,
                         -kStep);
    } else if (key == kKeyAltK) {
        toggle_caller_keys(door.caller, door.local.status_note, door.SESSION, door.sys.clock,
                           door.sys.log);
    } else {
        return false;
    }
    return true;
}

LocalKey next_local_key(Door& door) {
    std::string key = door.sys.keyboard.read_key();
    if (key == kKeyAltC) {
        // At the console the sysop is the one at the prompt: there is no one to chat with.
        if (door.SESSION.console()) {
            return {};
        }
        chat(door);
        return {{}, true};
    }
    if (!key.empty() && act_on_hot_key(door, key)) {
        return {};
    }
    return {std::move(key)};
}

}  // namespace parcelon
