// Running a child program and waiting for it.
#pragma once

#include <string>
#include <vector>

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
};

}  // namespace parcelon::platform
