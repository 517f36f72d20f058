// Crash tests: an operation runs in a child process that is killed outright (SIGKILL: no
// destructor, no flush of anything in the process) just before its k-th change of a file or a
// directory entry, for k = 1, 2, ... until it gets through. After each kill the test plays the
// next run of the door and checks what it finds.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "platform/files/files.h"

namespace parcelon::testing {

inline int changes_left = 0;

inline void change_point() {
    if (--changes_left == 0) {
        raise(SIGKILL);
    }
}

// Runs `operation` in a child killed before its change number `point`. True when the child got
// through (exit code 0) without reaching that point; false when it was killed there. Any other
// end of the child fails the test.
template <typename Operation>
bool survives_until(int point, Operation operation) {
    const pid_t child = fork();
    if (child == 0) {
        changes_left = point;
        platform::set_change_hook(change_point);
        operation();
        platform::set_change_hook(nullptr);
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        return false;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return true;
}

// How far a crash loop may go before it is taken for one that never ends.
inline constexpr int kMostChangePoints = 2000;

}  // namespace parcelon::testing
