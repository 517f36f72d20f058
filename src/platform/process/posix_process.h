// The child runner on POSIX: fork and exec with an argument vector, no shell.
#pragma once

#include "platform/process/process.h"

namespace parcelon::platform {

class PosixChildRunner : public ChildRunner {
  public:
    // The child starts with default signal dispositions and an empty signal mask whatever the
    // door has set for itself, inherits the environment and standard error, and has O_NONBLOCK
    // cleared on stdin_fd/stdout_fd while it runs (their original flags come back afterwards).
    // It runs in a process group of its own, which holds the foreground of the door's terminal
    // while it runs when the door held it. When the door is asked to end (SIGTERM, SIGINT) or
    // the line hangs up (SIGHUP, or the other side of a terminal or socket given as
    // stdin_fd/stdout_fd closing) meanwhile, the group gets SIGTERM or SIGHUP, then SIGKILL if it
    // has not ended within two seconds; once the program has ended after such a stop, what is left
    // of its group is killed.
    int run(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd) override;
    // The program's connection is one end of a socket pair (both its standard input and
    // output), its standard error a pipe read by the door, and it runs in a session of its own,
    // without a controlling terminal. While it runs the line is transparent (set_transparent).
    // A stall is ended like a termination request: SIGTERM to the group, SIGKILL after two
    // seconds.
    RelayResult run_relayed(const std::vector<std::string>& argv, Line& line,
                            const RelayOptions& options, RelayObserver& observer) override;
    // Keeps the first 4 KiB of the program's output and reads the rest away, so a program that
    // writes much never blocks on a full pipe.
    CheckResult run_check(const std::vector<std::string>& argv, int limit_seconds) override;
};

}  // namespace parcelon::platform
