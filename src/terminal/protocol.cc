#include "terminal/protocol.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

#include "platform/environment.h"
#include "platform/files/file_mode.h"
#include "platform/files/files.h"
#include "platform/files/private_file.h"
#include "platform/process/path_search.h"
#include "support/board_file.h"
#include "support/fcopy.h"
#include "support/hms2secs.h"
#include "support/runprog.h"
#include "support/text.h"
#include "terminal/event_log.h"
#include "terminal/exits.h"
#include "terminal/output.h"
#include "terminal/pause.h"
#include "terminal/statusbar.h"
#include "terminal/timeleft.h"
#include "terminal/tinput.h"
#include "terminal/transfer_screen.h"

namespace parcelon {

namespace {

constexpr int16_t kBatchFileMissing = -254;
constexpr const char* kUploadFileVariable = "PARCELON_FILE";
constexpr const char* kArrivedVariable = "PARCELON_ARRIVED";
// The most of the arrival note that is read: a name, not a file.
constexpr size_t kArrivedNoteLimit = 256;

// Every run of a protocol program, however it ended, with what it moved: the sysop's record
// of a transfer the caller hung up in or that stalled, which no delivery or posting follows.
void log_transfer(SessionLog log, const platform::Line& line, const platform::Waiter& waiter,
                  const std::string& batch_file, int16_t code, bool stalled,
                  const std::string& stop_reason, const platform::RelayCounts& moved) {
    std::string ended = "exit";
    if (code < 0) {
        ended = "not-started";  // the codes below 0 are the runner's own
    } else if (line.carrier_lost()) {
        ended = kCarrierLostReason;
    } else if (waiter.termination_requested()) {
        ended = kTerminationReason;
    } else if (stalled) {
        ended = "stalled";
    } else if (!stop_reason.empty()) {
        ended = stop_reason;
    }
    const int64_t tenths = (moved.elapsed_ms + 50) / 100;
    log_event(log, "transfer",
              {{"program", batch_file},
               {"ended", ended},
               {"exit", std::to_string(code)},
               {"sent", std::to_string(moved.to_caller)},
               {"received", std::to_string(moved.from_caller)},
               {"seconds", std::to_string(tenths / 10) + "." + std::to_string(tenths % 10)}});
}

// The protocol and the direction a batch file's name tells: XMODEM-D.BAT sends with Xmodem,
// ZMODEM-U.BAT receives with Zmodem.
platform::RelayOptions transfer_options(std::string_view name) {
    platform::RelayOptions options;
    const std::optional<support::BatchFileName> batch = support::batch_file_name(name);
    if (!batch) {
        return options;
    }
    options.protocol = batch->protocol == 'X'   ? platform::Protocol::kXmodem
                       : batch->protocol == 'Y' ? platform::Protocol::kYmodem
                                                : platform::Protocol::kZmodem;
    if (batch->direction == 'U') {
        options.direction = platform::Direction::kFromCaller;
    }
    // Xmodem and Ymodem stop and wait for every block's answer, so the program and the door
    // never work at once and lose nothing on one CPU; Zmodem streams and gains from two.
    options.share_cpu = options.protocol == platform::Protocol::kXmodem ||
                        options.protocol == platform::Protocol::kYmodem;
    return options;
}

// The caller's time keeps counting during a transfer. Past the allowance a transfer may still
// finish within the grace; after that it is stopped, since a slow caller could otherwise hold
// the node for as long as bytes keep moving. The relay asks after every piece it moves, a few
// thousand times a second; the time on line changes once a second, so it is read again only
// once a second of the transfer has passed since the last reading.
platform::StopCheck time_up_check(const Session& session, platform::Clock& clock,
                                  int grace_minutes) {
    constexpr int64_t kLookEveryMs = 1000;
    const int32_t grace = grace_minutes * 60;
    auto next_look_ms = std::make_shared<int64_t>(std::numeric_limits<int64_t>::min());
    return [&session, &clock, grace,
            next_look_ms](const platform::RelayCounts& counts) -> std::string {
        if (counts.elapsed_ms < *next_look_ms) {
            return "";
        }
        const int32_t allowed = support::HMS2SECS(session.TIMEALLOWED);
        if (support::HMS2SECS(time_on_line(session, clock)) > allowed + grace) {
            return std::string(kTimeUpReason);
        }
        *next_look_ms = counts.elapsed_ms + kLookEveryMs;
        return "";
    };
}

// A transfer stopped because the caller's time is up: the sysop's screen says so, and the
// session ends as a time-up.
void transfer_time_up(Door& door) {
    const std::string note = "Transfer stopped: the caller's time is up.";
    window_write(door.local, note + "\r\n");
    const std::string elapsed = time_on_line(door.SESSION, door.sys.clock);
    door.local.status_note.text = note;
    door.local.status_note.until = support::HMS2SECS(elapsed) + 60;
    STATUSBAR(door.SESSION, door.local, elapsed);
    TIMEUP(door);
}

// The note an upload's batch file may leave on the name the sender's file came under, exported
// for as long as the run lasts and removed with it. Without a note to offer (no temporary
// directory), the batch file gets no variable and the name stays untold.
class ArrivalNote {
  public:
    ArrivalNote() {
        if (platform::create_private_file(path_) == 0) {
            exported_.emplace(kArrivedVariable, path_);
        }
    }
    ~ArrivalNote() {
        exported_.reset();
        if (!path_.empty()) {
            platform::remove_file(path_);
        }
    }
    ArrivalNote(const ArrivalNote&) = delete;
    ArrivalNote& operator=(const ArrivalNote&) = delete;

    // The first line of what the batch file wrote; empty when it wrote nothing.
    std::string name() const {
        platform::BinaryFile note;
        std::string text;
        if (path_.empty() || note.open_read(path_) != 0 ||
            note.read_at(1, kArrivedNoteLimit, text) != 0) {
            return "";
        }
        text = text.substr(0, text.find_first_of("\r\n"));
        return text;
    }

  private:
    std::string path_;
    std::optional<platform::ScopedEnvironmentVariable> exported_;
};

}  // namespace

std::string find_batch_file(const std::string& name) {
    // Batch files are found by bare names only; a name with a path would let the caller's
    // choice reach outside the board directory and the search path.
    if (name.empty() || name.find('/') != std::string::npos) {
        return "";
    }
    const std::string here = platform::find_file(name);
    if (platform::is_readable_regular_file(here)) {
        // With a slash, the runner takes it as a path instead of searching PATH again.
        return "./" + here;
    }
    return platform::find_in_path(name);
}

TransferReport run_transfer(Door& door, const std::string& name,
                            const std::vector<std::string>& args, const std::string& upload_file,
                            const std::vector<platform::StopCheck>& stop_checks) {
    TransferReport report;
    const std::string path = find_batch_file(name);
    if (path.empty()) {
        report.code = kBatchFileMissing;
        return report;
    }
    std::vector<std::string> argv;
    if (!platform::is_executable(path)) {
        argv.push_back("/bin/sh");
    }
    argv.push_back(path);
    argv.insert(argv.end(), args.begin(), args.end());

    std::optional<platform::ScopedEnvironmentVariable> exported;
    std::optional<ArrivalNote> arrival;
    if (!upload_file.empty() && support::is_board_file_name(upload_file)) {
        exported.emplace(kUploadFileVariable, upload_file);
        arrival.emplace();
    }
    // Asked to end meanwhile: the session ends before a protocol program that nobody would
    // wait for is started.
    if (door.sys.waiter.termination_requested()) {
        end_on_request(door);
    }
    // The program's bytes go to the caller after everything the door has said.
    flush_line(door.caller, door.sys.line);
    platform::RelayOptions options = transfer_options(name);
    options.stall_seconds = door.settings.stall_seconds;
    options.share_cpu = options.share_cpu && door.settings.share_cpu;
    options.stop_checks.push_back(
        time_up_check(door.SESSION, door.sys.clock, door.settings.transfer_grace_minutes));
    options.stop_checks.insert(options.stop_checks.end(), stop_checks.begin(), stop_checks.end());
    TransferScreen screen(door.SESSION, door.local, door.sys.clock, door.sys.console);
    platform::RelayResult result;
    report.code = support::RUNPROG(door.sys.runner, argv, door.sys.line, options, screen, &result);
    screen.finish();
    report.moved = screen.moved();
    report.refused = screen.refused();
    report.stop_reason = result.stop_reason;
    report.arrived_as = arrival ? arrival->name() : "";
    if (result.stalled) {
        window_write(door.local, "Transfer ended: nothing moved for " +
                                     std::to_string(options.stall_seconds) + " seconds.\r\n");
    }
    refresh_local(door.local, door.sys.console);
    log_transfer(door, door.sys.line, door.sys.waiter, name, report.code, result.stalled,
                 result.stop_reason, report.moved);
    // A caller who hung up, or a door told to end, ended the program; the session goes with it.
    end_if_carrier_lost(door);
    if (door.sys.waiter.termination_requested()) {
        end_on_request(door);
    }
    if (result.stop_reason == kTimeUpReason) {
        transfer_time_up(door);
    }
    if (report.code == 0 && exported) {
        platform::set_default_file_mode(upload_file);
    }
    return report;
}

int16_t run_batch(Door& door, const std::string& name, const std::vector<std::string>& args,
                  const std::string& upload_file) {
    return run_transfer(door, name, args, upload_file).code;
}

std::string ask_protocol(Door& door) {
    TBLANK(door, 2);
    TCOLOR(door, 2, 0);
    print(door, "Please select a Protocol.");
    print(door, "");
    TCOLOR(door, 3, 0);
    print(door, "1-.Xmodem");
    print(door, "2-.Ymodem");
    print(door, "3-.Zmodem");
    print(door, "4-.Abort Operation");
    print(door, "");
    TCOLOR(door, 7, 0);
    print_stay(door, "Selection: ");
    TCOLOR(door, 2, 0);
    std::string selection;
    TINPUT(door, selection);
    TBLANK(door, 2);
    return selection;
}

int protocol_number(std::string_view selection) {
    const double value = support::read_number(selection);
    for (int number = 1; number <= 4; ++number) {
        if (value == number) {
            return number;
        }
    }
    return 0;
}

bool protocol_succeeded(Door& door, int16_t code, std::string_view direction,
                        std::string_view why) {
    print(door, "Protocol Program Returned an ErrorLevel of " + std::to_string(code));
    if (code == 0) {
        return true;
    }
    // The code keeps a sign position: a blank before zero and positive numbers.
    print(door, "Warning: Error " + std::string(direction) + "! Error: " + (code < 0 ? "" : " ") +
                    std::to_string(code));
    if (!why.empty()) {
        print(door, why);
    }
    wait_seconds(door, 3);
    return false;
}

bool copy_with_report(Door& door, const std::string& source, const std::string& destination,
                      std::string_view copying, std::string_view success) {
    print(door, "");
    TCOLOR(door, 14, 0);
    print(door, copying);
    if (support::FCOPY(source, destination) != 0) {
        TCOLOR(door, 30, 0);
        print(door, "Warning: File Copy Error !");
        wait_seconds(door, 4);
        return false;
    }
    print(door, "");
    TCOLOR(door, 11, 0);
    print(door, success);
    return true;
}

}  // namespace parcelon
