// Running a child program and waiting for it.
#pragma once

#include <string>
#include <vector>

#include "platform/line/line.h"
#include "platform/process/relay.h"

namespace parcelon::platform {

class ChildRunner {
  public:
    virtual ~ChildRunner() = default;
    // Starts argv[0] (searched on PATH when it has no slash) with the argument vector, never
    // through a shell command line, and waits for it. stdin_fd/stdout_fd, when not -1, become
    // the child's standard input and output. Returns the exit code 0-255; -1 for an empty
    // argv; -254 when the program does not exist; -256 + errno for other start failures;
    // 128 + signal number for a child killed by a signal.
    virtual int run(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd) = 0;
    // Starts argv[0] the same way on a connection of its own and passes bytes between that
    // connection and `line` (through Line::receive() and Line::send() only) until the program
    // has ended; then every byte it wrote reaches the line, and what the caller still sends is
    // read away until the line has been quiet for a moment. The program's standard error goes
    // to the observer, never to the door's terminal. A hang-up or a termination request ends the
    // program as run() does; so does `options.stall_seconds` without a byte moving either way.
    virtual RelayResult run_relayed(const std::vector<std::string>& argv, Line& line,
                                    const RelayOptions& options, RelayObserver& observer) = 0;

    // What a checking program (one that judges a file) did.
    struct CheckResult {
        int code = 0;            // as run() gives it
        bool timed_out = false;  // stopped after its time
        std::string output;      // the start of what it wrote to standard output and error
    };
    // Starts argv[0] as run() does, with standard input from /dev/null and standard output and
    // error into a pipe the door reads, in a session of its own (no terminal), and waits for it
    // at most `limit_seconds` (0: without limit); then, or on a termination request or a
    // hang-up signal, its group gets SIGTERM and SIGKILL two seconds later.
    virtual CheckResult run_check(const std::vector<std::string>& argv, int limit_seconds) = 0;
};

}  // namespace parcelon::platform
