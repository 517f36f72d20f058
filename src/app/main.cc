// The door program. The board starts it with the drop file's path and its layout keyword (or
// LOCAL, or UPDATE); whatever happens, the sysop's terminal and the caller's line are given
// back as they were found and the board gets exit code 0. Asked with --help or --version it
// prints its answer and ends before it touches a terminal or a file; asked with --explain it
// tells what it makes of a drop file, having read nothing else, and ends with 0 when a session
// could start from it, 1 when not.
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/startup.h"
#include "app/usage.h"
#include "context/door.h"
#include "download/waiting.h"
#include "platform/diagnostics.h"
#include "platform/environment.h"
#include "platform/posix_platform.h"
#include "session/explain.h"
#include "terminal/event_log.h"
#include "terminal/idle_guard.h"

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

}  // namespace

int main(int argc, char** argv) {
    using parcelon::platform::write_diagnostic;
    if (std::optional<std::string> answer = parcelon::information_asked(
            std::vector<std::string>(argv + 1, argv + argc),
            parcelon::platform::installed_dir(PARCELON_DOC_FROM_BIN, PARCELON_DOC_DIR))) {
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
    if (argc >= 2 && std::string_view(argv[1]) == "--explain") {
        const parcelon::Explanation asked =
            parcelon::explain_drop_file(command_line(argc, argv, 2));
        parcelon::platform::write_output(asked.text);
        return asked.session_can_start ? 0 : 1;
    }
    std::string notice;
    std::string failure;
    std::string log_failure;
    try {
        // Its destructor restores the terminal and the line, on every way out of this block.
        parcelon::platform::PosixPlatform posix;
        parcelon::Door door(posix.platform());
        if (std::string board = parcelon::platform::environment_value("PARCELON_BOARD");
            !board.empty()) {
            door.settings.board_name = board;
        }
        door.settings.charset_setting = parcelon::platform::environment_value("PARCELON_CHARSET");
        const std::string idle = parcelon::platform::environment_value("PARCELON_IDLE_MINUTES");
        if (!parcelon::read_idle_minutes(idle, door.settings.idle_minutes)) {
            parcelon::log_event(door, "setting-refused",
                                {{"name", "PARCELON_IDLE_MINUTES"},
                                 {"value", idle},
                                 {"used", std::to_string(door.settings.idle_minutes)}});
        }
        try {
            parcelon::STARTUP(door, command_line(argc, argv));
        } catch (const parcelon::SessionEnd& end) {
            // With the caller on standard input and output, standard error may be theirs too.
            if (!posix.caller_on_stdio()) {
                notice = end.notice;
            }
        }
        if (!posix.caller_on_stdio()) {
            log_failure = posix.log().failure();
        }
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unexpected error";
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
