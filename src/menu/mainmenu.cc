#include "menu/mainmenu.h"

#include <cstring>
#include <string>
#include <utility>

#include "download/download.h"
#include "support/text.h"
#include "support/window.h"
#include "terminal/charset.h"
#include "terminal/terminal.h"
#include "upload/upload.h"

namespace parcelon {

namespace {

constexpr const char* kItems[] = {"1.- Download Files", "2.- Upload Files ",
                                  "3.- Quit Back to BBS"};

}  // namespace

void MAINMENU(Door& door) {
    Session& s = door.SESSION;
    // A console session has port 0, which leaves the line closed.
    const int failure =
        door.sys.line.open(s.COMPORT, s.COMIRQ, s.DATABITS, s.PARITY, s.BAUD, s.FLOWCTL);
    if (failure != 0 && !s.console()) {
        // Without its line the caller would sit before a silent screen until the time ran out;
        // the door ends at once and tells the sysop which setting to look at.
        const std::string port = std::to_string(s.COMPORT);
        std::string notice = "Cannot open the caller's line, port " + port + " (PARCELON_COM" +
                             port + "): " + std::strerror(failure) + ".";
        support::WINPRINT(door.screen, door.window, 1, notice + "\r\n", door.window_result);
        refresh_local(door);
        throw SessionEnd{std::move(notice)};
    }
    if (!s.console()) {
        door.carrier_armed = true;
        choose_charset(door);
    }
    for (;;) {
        BANNER(door);
        for (const char* item : kItems) {
            TCOLOR(door, 10, 0);
            print(door, std::string(30, ' ') + item);
        }
        TBLANK(door, 3);
        TIMELEFT(door);
        TCOLOR(door, 15, 0);
        print_stay(door, std::string(24, ' ') + "Please Insert Parcelon Command : ");
        TCOLOR(door, 14, 0);
        std::string choice;
        TINPUT(door, choice);
        double value = support::read_number(choice);
        if (value < 1 || value > 3) {
            invalid_choice(door);
            continue;
        }
        // Values in range that are not whole (1.5) run nothing: the menu is drawn again.
        if (value == 1) {
            DOWNLOAD(door);
        } else if (value == 2) {
            UPLOAD(door);
        } else if (value == 3) {
            break;
        }
    }
    GOODBYE(door);
}

}  // namespace parcelon
