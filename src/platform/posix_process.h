// The child runner on POSIX: fork and exec with an argument vector, no shell.
#pragma once

#include "platform/process.h"

namespace parcelon::platform {

class PosixChildRunner : public ChildRunner {
  public:
    // The child starts with default signal dispositions and an empty signal mask whatever the
    // door has set for itself, inherits the environment and standard error, and has O_NONBLOCK
    // cleared on stdin_fd/stdout_fd while it runs (their original flags come back afterwards).
    int run(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd) override;
};

}  // namespace parcelon::platform
