/*
 * Sorts a run by its command line and fills the session fields that the rest of the run works
 * from. STARTUP strips leading blanks, keeps an upper-cased copy in the session for its own tests,
 * and hands the line in its given letter case to DOORSETUP. DOORSETUP tests that stored copy, so
 * STARTUP must have run first. No path returns: a run goes on in the main menu, ends with a notice
 * or throws SessionEnd.
 */
#include "session/startup.h"

#include "maintenance/purge.h"
#include "menu/mainmenu.h"
#include "session/local_notice.h"
#include "session/readdoor.h"
#include "support/text.h"
#include "support/window.h"
#include "terminal/banner.h"

namespace parcelon {

namespace {

constexpr const char* kConsoleTime = "00:59:00";

void ansi_on_window(Door& door) {
    support::WINANSI(door.window, 1, door.window_result);
}

}  // namespace

void STARTUP(Door& door, std::string_view command_line) {
    Session& s = door.SESSION;
    door.screen.cursor_visible = true;
    s.STARTTIME = door.sys.clock.time_of_day();
    s.WRAPMODE = 0;
    std::string_view given = command_line;
    while (!given.empty() && given.front() == ' ') {
        given.remove_prefix(1);
    }
    s.CMDLINE = support::upper_case(given);
    support::WINOPEN(door.screen, door.window, 1, 0, 1, 1, 23, 80, door.window_result);

    if (s.CMDLINE == "LOCAL") {
        s.DISPMODE = "C";
        ansi_on_window(door);
        s.USERNAME = "SYSOP";
        s.TIMEALLOWED = kConsoleTime;
        s.COMPORT = s.COMIRQ = s.DATABITS = s.PARITY = s.FLOWCTL = 0;
        s.BAUD = 0;
        // MAINMENU must not return here, or control would run on into DOORSETUP with this word as
        // the drop file's name.
        MAINMENU(door);
    }
    if (s.CMDLINE.find("UPDATE") != std::string::npos) {
        s.DISPMODE = "C";
        ansi_on_window(door);
        s.CMDLINE = "LOCAL";
        s.TIMEALLOWED = kConsoleTime;
        PURGE(door);
        door.sys.console.present(door.screen);
        throw SessionEnd{};
    }
    DOORSETUP(door, given);
}

void DOORSETUP(Door& door, std::string_view command_line) {
    Session& s = door.SESSION;
    // A line of blanks alone counts as empty too, since STARTUP has stripped them.
    if (s.CMDLINE.empty()) {
        local_clear(door);
        door.sys.console.bell();
        local_print(door, kTitleLine);
        local_print(door, kNoticeLine);
        local_print(door, kDashesLine);
        local_print(door, "");
        constexpr const char* kMissing = "Command Line Missing. Read Document Please.";
        local_print(door, kMissing);
        end_with_notice(door, kMissing);
    }
    DOORINFO info;
    READDOOR(door, command_line, info);
    s.DISPMODE = info.display_mode;
    if (s.DISPMODE == "C") {
        ansi_on_window(door);
    }
    s.USERNAME = info.name;
    s.TIMEALLOWED = info.time_allowed;
    s.SPEEDTEXT = info.speed;
    s.PORTTEXT = info.port;
    // Values beyond 16 bits are clamped, not wrapped: "2" gives 2, "70000" gives 32767.
    s.COMPORT = support::round_to_int16(support::read_number(info.port));
    s.COMIRQ = support::round_to_int16(support::read_number(info.irq));
    s.DATABITS = 8;
    s.PARITY = 0;
    s.BAUD = 0;
    s.FLOWCTL = 1;
    MAINMENU(door);
}

}  // namespace parcelon
