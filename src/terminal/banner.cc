/*
 * Draws the fixed headings, with BANNER building on title_block.
 */
#include "terminal/banner.h"

#include <string>

#include "terminal/output.h"

namespace parcelon {

void title_block(Door& door) {
    TCOLOR(door, 7, 0);
    TCLS(door);
    TCOLOR(door, 3, 0);
    print(door, std::string(9, ' ') + kTitleLine);
    print(door, std::string(8, ' ') + kNoticeLine);
    TCOLOR(door, 2, 0);
    print(door, std::string(8, ' ') + kDashesLine);
}

void BANNER(Door& door) {
    title_block(door);
    TBLANK(door, 2);
    TCOLOR(door, 14, 0);
    // 0xFE is the filled square of code page 437; the space after it also ends the hex escape.
    print(door, std::string(32, ' ') + "\xfe MAIN MENU \xfe");
    TBLANK(door, 2);
}

}  // namespace parcelon
