#include "terminal/exits.h"

#include <string>

#include "terminal/banner.h"
#include "terminal/output.h"

namespace parcelon {

void end_session(Door& door) {
    flush_line(door);
    if (!door.SESSION.console()) {
        door.sys.line.close();
    }
    door.screen.cursor_visible = false;
    refresh_local(door);
    throw SessionEnd{};
}

void GOODBYE(Door& door) {
    TBLANK(door, 3);
    TCOLOR(door, 12, 0);
    print(door, "Thank You for using Parcelon Door!");
    TBLANK(door, 1);
    TCOLOR(door, 11, 0);
    print(door, "Returning Back to " + door.board_name);
    TCOLOR(door, 7, 0);
    print(door, " ");
    end_session(door);
}

void TIMEUP(Door& door) {
    BANNER(door);
    TBLANK(door, 3);
    TCOLOR(door, 30, 0);
    print(door, std::string(30, ' ') + "Time Limit is up !");
    TBLANK(door, 3);
    TCOLOR(door, 11, 0);
    print(door, "Returning Back to " + door.board_name);
    end_session(door);
}

void CARRIERLOST(Door& door) {
    // Its own output to the dead line signals the loss again; that must not re-enter here.
    door.in_carrier_exit = true;
    TBLANK(door, 2);
    print(door, "Warning: User Dropped Carrier !");
    end_session(door);
}

}  // namespace parcelon
