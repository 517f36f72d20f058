#include "menu/mainmenu.h"

#include <optional>
#include <string>

#include "download/download.h"
#include "download/waiting.h"
#include "menu/sender_notices.h"
#include "support/text.h"
#include "terminal/caller_line.h"
#include "terminal/charset.h"
#include "terminal/terminal.h"
#include "upload/upload.h"

namespace parcelon {

namespace {

constexpr const char* kItems[] = {"1.- Download Files", "2.- Upload Files ",
                                  "3.- Quit Back to BBS"};

// Below the items, in their colour, when files wait for the caller: the blank lines under the
// items make room for it, so the screen keeps its height. Counted anew on every pass, since a
// scan or another node changes it; a base that cannot be read now shows no count.
void show_waiting(Screens to, const std::string& user) {
    int count = 0;
    if (count_waiting(user, count) != 0 || count < 1) {
        TBLANK(to, 3);
        return;
    }
    TBLANK(to, 1);
    TCOLOR(to, 10, 0);
    print(to, std::string(30, ' ') + waiting_line(count));
    TBLANK(to, 1);
}

}  // namespace

void MAINMENU(Door& door) {
    Session& s = door.SESSION;
    // The pass through the base that the session's first upload needs begins at log-on, so that
    // a caller (or a script) who answers the form at once finds most of it done.
    std::optional<ClaimSurvey> first_upload;
    first_upload.emplace(&door.sys.watch).start_base();
    open_caller_line(door);
    if (!s.console()) {
        door.caller.carrier_armed = true;
        choose_charset(door);
    }
    show_sender_notices(door);
    for (;;) {
        BANNER(door);
        for (const char* item : kItems) {
            TCOLOR(door, 10, 0);
            print(door, std::string(30, ' ') + item);
        }
        show_waiting(door, door.SESSION.USERNAME);
        TIMELEFT(door, door.SESSION, door.sys.clock);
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
            // Let go before a protocol program starts: kept, it would hold the base's data file
            // open until the caller uploads, through any purge that replaces it.
            first_upload.reset();
            DOWNLOAD(door);
        } else if (value == 2) {
            UPLOAD(door, first_upload ? &*first_upload : nullptr);
            first_upload.reset();
        } else if (value == 3) {
            break;
        }
    }
    GOODBYE(door);
}

}  // namespace parcelon
