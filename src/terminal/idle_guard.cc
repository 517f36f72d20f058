/*
 * Times a wait for input by the door's clock, each check() measuring the idle seconds against a
 * warning mark and a limit.
 */
#include "terminal/idle_guard.h"

#include <string>

#include "dates/elapsed.h"
#include "terminal/exits.h"
#include "terminal/output.h"
#include "terminal/timeleft.h"

namespace parcelon {

// A 10-minute setting gives a limit of 600 and a warning at 540; 1 minute gives 60 and 30.
IdleGuard::IdleGuard(Door& door)
    : door_(door),
      started_(second_of_day(door.sys.clock)),
      limit_(door.SESSION.console() ? 0 : door.settings.idle_minutes * 60),
      warn_at_(limit_ > 60 ? limit_ - 60 : limit_ / 2) {}

void IdleGuard::restart() {
    started_ = second_of_day(door_.sys.clock);
    warned_ = false;
}

bool IdleGuard::check() {
    if (limit_ == 0) {
        return false;
    }
    const int32_t idle = dates::seconds_between(started_, second_of_day(door_.sys.clock));
    // Tested before the warning, so a pass that comes late, past both marks, ends the session
    // unwarned.
    if (idle >= limit_) {
        end_when_idle(door_);
    }
    if (idle >= warn_at_ && !warned_) {
        warned_ = true;
        const int32_t left = limit_ - warn_at_;
        const std::string when = left == 60 ? "1 Min(s)" : std::to_string(left) + " Sec(s)";
        // On a line of its own below the prompt; what the caller types next goes on below it.
        print(door_, "");
        // The bell goes to the caller alone.
        line_send(door_.caller, door_.sys.line, "\a");
        print(door_, "Warning: No Key Pressed. Session Ends in " + when + " !");
        return true;
    }
    return false;
}

}  // namespace parcelon
