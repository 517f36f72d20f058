// The pump between a relayed protocol program and the caller's line (see
// ChildRunner::run_relayed): poll() on the program's connection, its standard error, the
// line's wait descriptor, the child's pidfd and the signal self-pipe; one small buffer each
// way, so no more of the transfer is ever held in memory than that.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/line/line.h"
#include "platform/process/cpu_hold.h"
#include "platform/process/relay.h"

namespace parcelon::platform {

struct RelayEnd {
    // The signal the program's group was stopped with (SIGTERM for a termination request or a
    // stall, SIGHUP for a hang-up), or 0 when it ended by itself.
    int stop_signal = 0;
    bool stalled = false;
    // The reason a stop check gave (RelayOptions::stop_checks), when one ended the program.
    std::string stop_reason;
};

// Relays until the child `pid` has exited (it is left unreaped), then delivers what it wrote
// and, unless the line hung up or the door is ending, reads away what the caller still sends
// for up to about a second. `program_fd` is the door's end of the program's connection and
// `error_fd` the reading end of its standard error, both non-blocking. The counts of signals
// seen before the program started tell a new termination request or hang-up from an old one.
// `hold` is let go, for the door and the program's session, when the held CPU turns busy.
RelayEnd relay_program(pid_t pid, int program_fd, int error_fd, Line& line,
                       const RelayOptions& options, RelayObserver& observer, CpuHold& hold,
                       unsigned terminations_at_start, unsigned hang_ups_at_start);

}  // namespace parcelon::platform
