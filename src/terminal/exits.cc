#include "terminal/exits.h"

#include <string>

#include "terminal/banner.h"
#include "terminal/event_log.h"
#include "terminal/output.h"
#include "terminal/timeleft.h"

namespace parcelon {

namespace {

void goodbye_screen(Screens to, const std::string& board_name) {
    TBLANK(to, 3);
    TCOLOR(to, 12, 0);
    print(to, "Thank You for using Parcelon Door!");
    TBLANK(to, 1);
    TCOLOR(to, 11, 0);
    print(to, "Returning Back to " + board_name);
    TCOLOR(to, 7, 0);
    print(to, " ");
}

// The time-up screen with its notice in blinking yellow.
void time_up_screen(Screens to, const std::string& board_name, const std::string& notice) {
    BANNER(to);
    TBLANK(to, 3);
    TCOLOR(to, 30, 0);
    print(to, notice);
    TBLANK(to, 3);
    TCOLOR(to, 11, 0);
    print(to, "Returning Back to " + board_name);
}

// `caller_there`: the caller's terminal can still be given its own colours back.
[[noreturn]] void end_with(Door& door, std::string_view reason, bool caller_there,
                           Drop drop = Drop::kKeep) {
    const std::string elapsed = time_on_line(door.SESSION, door.sys.clock);
    log_event(door, "end", {{"reason", std::string(reason)}, {"elapsed", elapsed}});
    if (door.SESSION.DISPMODE == "C" && caller_there) {
        // The caller's terminal goes back to the board (or to the caller's own shell, after
        // ssh) in its own colours, not in the last ones the door chose.
        line_send(door.caller, door.sys.line, "\x1b[0m");
    }
    flush_line(door.caller, door.sys.line);
    if (!door.SESSION.console()) {
        if (drop == Drop::kHangUp) {
            door.sys.line.disconnect();
        }
        door.sys.line.close();
    }
    door.local.screen.cursor_visible = false;
    refresh_local(door.local, door.sys.console);
    throw SessionEnd{"", std::string(reason)};
}

}  // namespace

void end_session(Door& door, std::string_view reason, Drop drop) {
    end_with(door, reason, true, drop);
}

void GOODBYE(Door& door) {
    goodbye_screen(door, door.settings.board_name);
    end_session(door, "quit");
}

void TIMEUP(Door& door) {
    time_up_screen(door, door.settings.board_name, std::string(30, ' ') + "Time Limit is up !");
    end_session(door, kTimeUpReason);
}

void CARRIERLOST(Door& door) {
    // The sysop reads it; the dead line takes nothing.
    TBLANK(door, 2);
    print(door, "Warning: User Dropped Carrier !");
    end_with(door, kCarrierLostReason, false);
}

void end_if_carrier_lost(Door& door) {
    if (door.caller.carrier_armed && door.sys.line.carrier_lost()) {
        CARRIERLOST(door);
    }
}

void end_by_sysop(Door& door) {
    // The prompt the caller was at gets its line end first.
    print(door, "");
    TCOLOR(door, 12, 0);
    print(door, "The Sysop has ended your session.");
    goodbye_screen(door, door.settings.board_name);
    end_session(door, "sysop", Drop::kHangUp);
}

void end_back_to_board(Door& door) {
    print(door, "");
    goodbye_screen(door, door.settings.board_name);
    end_session(door, "back-to-board");
}

void end_when_idle(Door& door) {
    time_up_screen(door, door.settings.board_name,
                   std::string(27, ' ') + "Inactivity Limit is up !");
    end_session(door, "idle");
}

void end_on_request(Door& door) {
    if (door.sys.waiter.sysop_interrupt()) {
        end_by_sysop(door);
    }
    end_session(door, kTerminationReason);
}

}  // namespace parcelon
