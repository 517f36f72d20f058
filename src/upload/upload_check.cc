/*
 * Runs the configured program on an arrived file and turns how it ended into a yes or no; with no
 * program set, nothing is shown or logged. A refusal puts the cause and the program's first line
 * in the log, while the caller sees a fixed warning and that line.
 */
#include "upload/upload_check.h"

#include <algorithm>
#include <vector>

#include "platform/files/full_path.h"
#include "support/shown_text.h"
#include "terminal/terminal.h"

namespace parcelon {

namespace {

// The first line of what the program wrote, without its line end, cut to one row of the
// caller's screen.
std::string first_line(const std::string& output) {
    // Output without a line end gives npos, the largest size_t, so the row width wins and substr
    // stops at the end of a shorter text.
    const size_t end = output.find_first_of("\r\n");
    return output.substr(0, std::min(end, kLineWidth));
}

}  // namespace

bool check_arrival(Door& door, const std::string& program, const std::string& file) {
    if (program.empty()) {
        return true;
    }
    TCOLOR(door, 14, 0);
    print(door, "Checking the file ...");
    flush_line(door.caller, door.sys.line);
    refresh_local(door.local, door.sys.console);
    const platform::ChildRunner::CheckResult check = door.sys.runner.run_check(
        {program, platform::full_path(file)}, door.settings.stall_seconds);
    if (check.code == 0 && !check.timed_out) {
        return true;
    }
    const std::string said = first_line(check.output);
    std::string reason = "check " + program + ": ";
    if (check.timed_out) {
        reason += "timed out";
    } else if (check.code == -254) {
        reason += "not found";
    } else {
        reason += "exit code " + std::to_string(check.code);
    }
    log_event(door, "upload-refused", {{"file", file}, {"reason", reason}, {"said", said}});
    TCOLOR(door, 12, 0);
    print(door, "Warning: The board's check refused the file.");
    if (!said.empty()) {
        print(door, support::shown_text(said));
    }
    wait_seconds(door, 3);
    return false;
}

}  // namespace parcelon
