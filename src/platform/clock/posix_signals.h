// The door's signal handling. Handlers can only reach process-wide state, so this is the one
// place that keeps some: a count per kind of signal and a self-pipe that wakes the input wait.
//
//   SIGHUP           the caller's line hung up (the line latches a carrier loss); with no
//                    line open, the sysop's terminal went away and the door is asked to end
//   SIGTERM, SIGINT  the door is asked to end; the session then ends through its exits (SIGINT,
//                    Ctrl-C at the sysop's terminal, as the sysop's hang-up)
//   SIGWINCH         the local terminal changed size; the screen is redrawn in full
//   SIGPIPE          ignored, so a write to a closed socket or pipe fails with EPIPE instead
//   SIGXFSZ          ignored, so a write past the file-size limit (ulimit -f) fails with EFBIG
//                    and is reported like a full disk instead of killing the door half way
//                    through a write to the message base
//
// Readers remember a count when they start and compare against it later, so that one object
// (or one test) never sees a signal that arrived before it existed.
#pragma once

namespace parcelon::platform {

// Installs the handlers once per process; later calls do nothing. Returns 0 or an errno value.
int install_signal_handlers();

// Read end of the self-pipe (non-blocking, readable after any handled signal), or -1 when the
// handlers are not installed.
int signal_wake_fd();
// Empties the self-pipe.
void drain_signal_wake_fd();

unsigned hang_up_signals();
unsigned termination_signals();
// SIGINT alone (counted among the terminations as well).
unsigned interrupt_signals();
unsigned resize_signals();

}  // namespace parcelon::platform
