#include "terminal/statusbar.h"

#include "support/window.h"

namespace parcelon {

namespace {

// Page 0, and no wait for the display retrace: this runs on every pass of the input wait.
void put(Door& door, std::string_view text, int row, int col) {
    support::VIDWRITE(door.screen, text, row, col, 0, -1);
}

}  // namespace

void STATUSBAR(Door& door, const std::string& elapsed) {
    put(door, kFrameLine, 24, 1);
    put(door, elapsed, 25, 4);
    put(door, door.SESSION.console() ? "Local" : "Remote", 25, 20);
    put(door, door.SESSION.USERNAME, 25, 33);
    put(door, kDoorName, 25, 55);
}

}  // namespace parcelon
