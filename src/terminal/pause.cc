#include "terminal/pause.h"

#include <string>

#include "terminal/exits.h"
#include "terminal/output.h"
#include "terminal/tinput.h"

namespace parcelon {

void pause_with(Door& door, std::string_view text) {
    print_stay(door, text);
    // No key can ever come: a console session has no line, and its keyboard is not attended.
    if (door.SESSION.console() && !door.sys.keyboard.attended()) {
        return;
    }
    std::string ignored;
    TINPUT(door, ignored);
}

void wait_seconds(Door& door, int seconds) {
    flush_line(door.caller, door.sys.line);
    end_if_carrier_lost(door);
    refresh_local(door.local, door.sys.console);
    door.sys.clock.sleep_seconds(seconds);
}

void invalid_choice(Door& door) {
    TBLANK(door, 3);
    TCOLOR(door, 31, 0);
    print(door, "Invalid Choice. Try Again.");
    wait_seconds(door, 3);
}

}  // namespace parcelon
