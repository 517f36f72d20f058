// The door program. The board starts it with the drop file's path and its layout keyword (or
// LOCAL, or UPDATE); whatever happens, the sysop's terminal and the caller's line are given
// back as they were found and the board gets exit code 0. Asked with --help or --version it
// prints its answer and ends before it touches a terminal or a file; asked with --explain it
// tells what it makes of a drop file, having read nothing else, and ends with 0 when a session
// could start from it, 1 when not; asked with --settings it lists the settings (the
// environment and PARCELON.CFG, which it only reads) and ends.
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings_text.h"
#include "app/startup.h"
#include "app/usage.h"
#include "context/door.h"
#include "context/read_settings.h"
#include "download/waiting.h"
#include "platform/diagnostics.h"
#include "platform/posix_platform.h"
#include "session/explain.h"
#include "support/shown_text.h"

namespace {

// The arguments from number `first` on joined by blanks: the command line as the board typed it.
std::string command_line(int argc, char** argv, int first = 1) {
    std::string line;
    for (int i = first; i < argc; ++i) {
        if (i > first) {
            line += ' ';
        }
        line += argv[i];
    }
    return line;
}

// A maintenance run reads the directory once for both the settings file and its purge; when
// that read fails, or for any other run, each reads for itself.
std::optional<parcelon::platform::DirectoryNames> maintenance_listing(const std::string& line) {
    std::optional<parcelon::platform::DirectoryNames> listing;
    if (parcelon::is_maintenance_run(line)) {
        listing.emplace();
        if (parcelon::read_maintenance_listing(*listing) != 0) {
            listing.reset();
        }
    }
    return listing;
}

}  // namespace

int main(int argc, char** argv) {
    using parcelon::platform::write_diagnostic;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (std::optional<std::string> answer = parcelon::information_asked(
            args, parcelon::platform::installed_dir(PARCELON_DOC_FROM_BIN, PARCELON_DOC_DIR))) {
        parcelon::platform::write_output(*answer);
        return 0;
    }
    // A board's logon script asks how many files wait for a caller; the door starts no session.
    std::string waiting_failure;
    if (std::optional<std::string> answer = parcelon::waiting_asked(
            std::vector<std::string>(argv + 1, argv + argc), waiting_failure)) {
        parcelon::platform::write_output(*answer);
        if (!waiting_failure.empty()) {
            write_diagnostic(waiting_failure);
        }
        return 0;
    }
    const std::optional<parcelon::platform::DirectoryNames> listing =
        maintenance_listing(command_line(argc, argv));
    const parcelon::platform::DirectoryNames* listed = listing ? &*listing : nullptr;
    // The one reading of the settings: every part of the door is handed what it needs of them.
    const parcelon::SettingsRead settings = parcelon::read_settings(listed);
    if (argc >= 2 && std::string_view(argv[1]) == "--explain") {
        const parcelon::Explanation asked =
            parcelon::explain_drop_file(command_line(argc, argv, 2), settings.settings);
        parcelon::platform::write_output(asked.text);
        return asked.session_can_start ? 0 : 1;
    }
    if (args == std::vector<std::string>{"--settings"}) {
        parcelon::platform::write_output(parcelon::settings_listing(settings));
        return 0;
    }
    std::string notice;
    std::string failure;
    std::string log_failure;
    // With the caller on standard input and output, standard error may be theirs too.
    bool caller_on_stdio =
        parcelon::platform::PosixLine::stdio_configured(settings.settings.port_devices);
    try {
        // Its destructor restores the terminal and the line, on every way out of this block.
        parcelon::platform::PosixPlatform posix({settings.settings.port_devices,
                                                 settings.settings.stall_seconds,
                                                 settings.settings.log});
        parcelon::Door door(posix.platform());
        door.settings = settings.settings;
        try {
            parcelon::STARTUP(door, command_line(argc, argv), settings.refused, listed);
        } catch (const parcelon::SessionEnd& end) {
            notice = end.notice;
        }
        caller_on_stdio = posix.caller_on_stdio();
        if (caller_on_stdio) {
            notice.clear();
        } else {
            log_failure = posix.log().failure();
        }
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unexpected error";
    }
    // The start-up showed them on the local screen, which has been drawn over since.
    if (!caller_on_stdio) {
        for (const parcelon::RefusedSetting& refused : settings.refused) {
            write_diagnostic(parcelon::support::shown_text(refused.text));
        }
    }
    if (!failure.empty()) {
        write_diagnostic("stopped by an internal error: " + failure);
    } else if (!notice.empty()) {
        write_diagnostic(notice);
    }
    if (!log_failure.empty()) {
        write_diagnostic(log_failure);
    }
    return 0;
}
