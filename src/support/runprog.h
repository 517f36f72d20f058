#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/process/process.h"

namespace parcelon::support {

// Runs a program with an argument vector and waits for it: its exit code 0-255; -1 for an
// empty command; -254 when the program does not exist; -256 plus an error code for other start
// failures; a child killed by a signal gives a nonzero code. stdin_fd/stdout_fd (-1: inherit)
// become the child's standard input and output.
int16_t RUNPROG(platform::ChildRunner& runner, const std::vector<std::string>& argv,
                int stdin_fd = -1, int stdout_fd = -1);

// The same for a program relayed to the caller's line (ChildRunner::run_relayed), with the same
// codes; `result`, when given, receives how the relay ended (a stall, a stop check's reason).
int16_t RUNPROG(platform::ChildRunner& runner, const std::vector<std::string>& argv,
                platform::Line& line, const platform::RelayOptions& options,
                platform::RelayObserver& observer,
                platform::RelayResult* result = nullptr);

}  // namespace parcelon::support
