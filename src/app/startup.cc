#include "app/startup.h"

#include <chrono>
#include <string>

#include "maintenance/purge.h"
#include "menu/mainmenu.h"
#include "msgbase/msgbase.h"
#include "platform/files/files.h"
#include "screen/window.h"
#include "session/command_line.h"
#include "session/readdoor.h"
#include "support/fexist.h"
#include "support/shown_text.h"
#include "support/text.h"
#include "terminal/banner.h"
#include "terminal/event_log.h"
#include "terminal/local_notice.h"

namespace parcelon {

namespace {

constexpr const char* kConsoleTime = "00:59:00";
constexpr std::chrono::seconds kRecoveryPatience{5};

void ansi_on_window(LocalScreen& local) {
    int16_t result = 0;  // the window calls cannot fail here
    screen::WINANSI(local.window, 1, result);
}

// A node that crashed in the middle of a posting or a purge leaves the base for the next run
// to put right, so every run does that before anything reads the base. When another node holds
// the lock for long it is writing and mends the base itself; a directory where the lock file
// cannot be made (write-protected) has nothing a crash could have torn.
void recover_base_at_start(SessionLog log, LocalScreen& local) {
    if (!support::FEXIST(msgbase::live_set().ndx) &&
        !support::FEXIST(platform::exact_name(msgbase::kJournalName))) {
        return;  // no base yet
    }
    platform::FileLock lock;
    if (msgbase::lock_base(lock, platform::FileLock::Mode::kExclusive, kRecoveryPatience) !=
        msgbase::kOk) {
        return;
    }
    msgbase::Recovery recovery;
    const int result = msgbase::recover_base(recovery);
    const std::string line = result != msgbase::kOk ? msgbase::describe_error(result)
                                                    : msgbase::describe_recovery(recovery);
    if (result != msgbase::kOk) {
        log_event(log, "base-error", {{"during", "start-up"}, {"error", line}});
    }
    if (!line.empty()) {
        local_print(local, line);
    }
    for (const std::string& note : recovery.notes) {
        local_print(local, note);
    }
}

void report_refused_settings(SessionLog log, LocalScreen& local,
                             const std::vector<RefusedSetting>& refused) {
    for (const RefusedSetting& setting : refused) {
        local_print(local, support::shown_text(setting.text));
        if (!setting.name.empty() && !setting.used.empty()) {
            log_event(log, "setting-refused",
                      {{"from", setting.from},
                       {"name", setting.name},
                       {"value", setting.value},
                       {"used", setting.used}});
        } else {
            log_event(log, "setting-refused", {{"from", setting.from}, {"notice", setting.text}});
        }
    }
}

void log_start(SessionLog log, const Settings& settings, std::string_view mode,
               std::string_view drop_file = {}) {
    const Session& s = log.session;
    if (mode != "door") {
        log_event(log, "start", {{"mode", std::string(mode)}, {"allowed", s.TIMEALLOWED}});
        return;
    }
    log_event(log, "start",
              {{"mode", "door"},
               {"layout", layout_keyword(drop_file_layout(s.CMDLINE))},
               {"drop", std::string(drop_file)},
               {"display", s.DISPMODE == "C" ? "colour" : "plain"},
               {"speed", s.SPEEDTEXT},
               {"allowed", s.TIMEALLOWED},
               {"idle", std::to_string(settings.idle_minutes)}});
}

}  // namespace

bool is_maintenance_run(std::string_view command_line) {
    return has_word(support::upper_case(std::string(command_line)), "UPDATE");
}

int read_maintenance_listing(platform::DirectoryNames& listing) {
    return listing.read([](std::string_view name) {
        return platform::equal_ignoring_case(name, kSettingsFileName) || purge_looks_at(name);
    });
}

void STARTUP(Door& door, std::string_view command_line,
             const std::vector<RefusedSetting>& refused, const platform::DirectoryNames* listing) {
    Session& s = door.SESSION;
    door.local.screen.cursor_visible = true;
    s.STARTTIME = door.sys.clock.time_of_day();
    s.WRAPMODE = 0;
    std::string_view given = command_line;
    while (!given.empty() && given.front() == ' ') {
        given.remove_prefix(1);
    }
    s.CMDLINE = support::upper_case(given);
    int16_t result = 0;  // the window calls cannot fail here
    screen::WINOPEN(door.local.screen, door.local.window, 1, 0, 1, 1, screen::kWindowRows,
                    screen::VideoMemory::kColumns, result);
    report_refused_settings(door, door.local, refused);
    // The purge of a maintenance run recovers the base itself and says so on its screen.
    const bool maintenance = is_maintenance_run(s.CMDLINE);
    if (!s.CMDLINE.empty() && !maintenance) {
        recover_base_at_start(door, door.local);
    }

    if (s.CMDLINE == "LOCAL") {
        s.DISPMODE = "C";
        ansi_on_window(door.local);
        s.USERNAME = "SYSOP";
        s.TIMEALLOWED = kConsoleTime;
        s.COMPORT = s.COMIRQ = s.DATABITS = s.PARITY = s.FLOWCTL = 0;
        s.BAUD = 0;
        log_start(door, door.settings, "console");
        MAINMENU(door);
    }
    if (maintenance) {
        s.DISPMODE = "C";
        ansi_on_window(door.local);
        s.CMDLINE = "LOCAL";
        s.TIMEALLOWED = kConsoleTime;
        log_start(door, door.settings, "update");
        PURGE(door, msgbase::kLockPatience, listing);
        log_event(door, "end", {{"reason", "done"}});
        door.sys.console.present(door.local.screen);
        throw SessionEnd{};
    }
    DOORSETUP(door, given);
}

void DOORSETUP(Door& door, std::string_view command_line) {
    Session& s = door.SESSION;
    if (s.CMDLINE.empty()) {
        local_clear(door.local);
        door.sys.console.bell();
        local_print(door.local, kTitleLine);
        local_print(door.local, kNoticeLine);
        local_print(door.local, kDashesLine);
        local_print(door.local, "");
        constexpr const char* kMissing = "Command Line Missing. Read Document Please.";
        local_print(door.local, kMissing);
        end_with_notice(door, kMissing);
    }
    DOORINFO info;
    READDOOR(door, command_line, info);
    s.DISPMODE = info.display_mode;
    if (s.DISPMODE == "C") {
        ansi_on_window(door.local);
    }
    s.USERNAME = info.name;
    s.TIMEALLOWED = info.time_allowed;
    s.SPEEDTEXT = info.speed;
    s.PORTTEXT = info.port;
    s.comm_type = info.comm_type;
    s.comm_handle = info.comm_handle;
    s.node = info.node;
    // A descriptor the board left open is the line itself; no port setting is looked up.
    s.COMPORT = s.comm_type == CommType::kPort
                    ? support::round_to_int16(support::read_number(info.port))
                    : 0;
    s.COMIRQ = support::round_to_int16(support::read_number(info.irq));
    s.DATABITS = 8;
    s.PARITY = 0;
    s.BAUD = 0;
    s.FLOWCTL = 1;
    log_start(door, door.settings, "door", command_line.substr(0, command_line.find(' ')));
    for (const DropNote& note : info.notes) {
        log_event(door, "drop-value",
                  {{"line", std::to_string(note.line)},
                   {"value", note.value},
                   {"reason", note.reason},
                   {"used", note.used}});
    }
    if (s.comm_type == CommType::kLocal) {
        // The board's own console: the sysop, or a user at the board's keyboard, under the
        // drop file's name and time; transfers become copies as in a LOCAL session.
        s.CMDLINE = "LOCAL";
        s.COMPORT = s.COMIRQ = s.DATABITS = s.PARITY = s.FLOWCTL = 0;
    }
    MAINMENU(door);
}

}  // namespace parcelon
