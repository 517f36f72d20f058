/*
 * Draws the heading block on the screens chosen by `to`; BANNER adds the menu heading under what
 * title_block draws.
 */
#include "terminal/banner.h"

#include <string>

#include "terminal/output.h"

namespace parcelon {

void title_block(Screens to) {
    TCOLOR(to, 7, 0);
    TCLS(to);
    TCOLOR(to, 3, 0);
    print(to, std::string(9, ' ') + kTitleLine);
    print(to, std::string(8, ' ') + kNoticeLine);
    TCOLOR(to, 2, 0);
    print(to, std::string(8, ' ') + kDashesLine);
}

void BANNER(Screens to) {
    title_block(to);
    TBLANK(to, 2);
    TCOLOR(to, 14, 0);
    // Byte 0xFE is a small square in code page 437.
    print(to, std::string(32, ' ') + "\xfe MAIN MENU \xfe");
    TBLANK(to, 2);
}

}  // namespace parcelon
