// The sysop's protocol batch files (XMODEM-D.BAT ... ZMODEM-U.BAT).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "context/door.h"
#include "platform/process/relay.h"

namespace parcelon {

// Where a batch file is found: the current directory first (letter case ignored), then each
// directory of PATH, as DOS found commands. Empty when it is nowhere.
std::string find_batch_file(const std::string& name);

// What one run of a protocol batch file came to.
struct TransferReport {
    // The exit code 0-255, -254 when the batch file is missing, or another negative code when
    // it cannot be started.
    int16_t code = 0;
    platform::RelayCounts moved;
    // The reason a stop check gave when one ended the transfer (relay.h); empty otherwise.
    std::string stop_reason;
    // The program's standard error said the caller's side skipped or refused the file.
    bool refused = false;
    // For an upload, the name the sender's file came under when the batch file took it in under
    // none other than the name on the form and said so (PARCELON_ARRIVED); empty otherwise. As
    // the batch file wrote it: outside text.
    std::string arrived_as;
};

// Runs a protocol batch file with an argument vector (never a shell command line), relayed to
// the caller's line: the door passes every byte between the program's own connection and the
// line, shows the progress and the program's standard error on the local screen, supplies the
// caller's closing bytes when the caller's program lost them (platform/process/transfer_ending.h;
// the batch file's name tells the protocol and the direction), and ends the program when the caller
// hangs up, the door is told to end, or nothing moves either way for PARCELON_STALL_SECONDS
// (default 60; 0 never). A batch file without execute permission is run by /bin/sh. A hang-up or a
// termination request during the run ends the session instead of returning, and so does the
// caller's time running out: the allowance keeps counting during a transfer, and once it is over by
// PARCELON_TRANSFER_GRACE_MINUTES (default 5) the transfer is stopped and the session ends as a
// time-up. For an upload, `upload_file` (the name typed on the form) is exported to the batch file
// as PARCELON_FILE, since a protocol without file names (Xmodem) cannot learn it from the caller; a
// name that is not a plain board file name is never exported. After an upload that returned 0 the
// file has the door's own permission bits (0644 less the umask), whatever the protocol program gave
// it. `stop_checks` are consulted after the door's own (the caller's time). An upload's batch file
// also gets PARCELON_ARRIVED, the path of an empty file of the door's own: when the sender's file
// came under another name than the form's, the batch file writes that name there (its first line
// counts) and removes the file; the door reads it into `arrived_as` and removes the note.
TransferReport run_transfer(Door& door, const std::string& name,
                            const std::vector<std::string>& args,
                            const std::string& upload_file = "",
                            const std::vector<platform::StopCheck>& stop_checks = {});
// The same, for its exit code alone.
int16_t run_batch(Door& door, const std::string& name, const std::vector<std::string>& args,
                  const std::string& upload_file = "");

// The protocol menu of downloads and uploads: shows it, reads the selection and leaves two
// blank lines. Returns the selection as typed.
std::string ask_protocol(Door& door);
// The protocol a selection names: 1 Xmodem, 2 Ymodem, 3 Zmodem, 4 abort; 0 for anything else.
int protocol_number(std::string_view selection);
// Reports a batch file's exit code. On a code other than 0 also the warning for `direction`
// ("Downloading", "Uploading") and a 3-second pause, with `why` (when not empty) on a line of
// its own after the warning; true when the transfer succeeded.
bool protocol_succeeded(Door& door, int16_t code, std::string_view direction,
                        std::string_view why = {});

// A console session's transfer, a copy: shows `copying`, copies `source` to `destination`, then
// shows the copy error (and pauses) or `success`. True when the copy is there.
bool copy_with_report(Door& door, const std::string& source, const std::string& destination,
                      std::string_view copying, std::string_view success);

}  // namespace parcelon
