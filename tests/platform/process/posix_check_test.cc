/*
 * Runs real commands through run_check and compares exit code, captured text, time-out flag and
 * time taken. The cases share one runner and run in table order, so each also needs the runner to
 * be usable after the one before.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/clock/posix_signals.h"
#include "platform/process/posix_process.h"

namespace parcelon::platform {
namespace {

// A checking program's exit code, what it wrote (both streams, the first 4 KiB) and its time
// limit; standard input is empty, so a program that reads it does not wait.
TEST(PosixChildRunnerCheck, CodeOutputAndTimeLimit) {
    ASSERT_EQ(install_signal_handlers(), 0);
    const struct {
        const char* name;
        std::vector<std::string> argv;
        int limit;
        // The program's own exit code, 128 plus the signal number if a signal ended it (SIGTERM is
        // 15, so 143), or -254 when there is no such program.
        int code;
        bool timed_out;
        // The last case writes 100000 bytes and expects 4096 of them along with its own exit code
        // 3, so the surplus must not block the program.
        std::string output;
        int max_ms;
    } cases[] = {
        {"accepts", {"sh", "-c", "echo clean; exit 0"}, 5, 0, false, "clean\n", 3000},
        {"refuses on standard error", {"sh", "-c", "echo found >&2; exit 1"}, 5, 1, false,
         "found\n", 3000},
        {"reads nothing", {"sh", "-c", "cat; echo done"}, 5, 0, false, "done\n", 3000},
        {"gets its argument whole", {"sh", "-c", "printf '%s' \"$1\"", "sh", "a b;c $HOME"}, 5, 0,
         false, "a b;c $HOME", 3000},
        {"not there", {"/nonexistent/check"}, 5, -254, false, "", 3000},
        {"runs out of time", {"sh", "-c", "echo started; exec sleep 30"}, 1, 128 + SIGTERM, true,
         "started\n", 3500},
        {"writes much", {"sh", "-c", "head -c 100000 /dev/zero | tr '\\0' x; exit 3"}, 5, 3,
         false, std::string(4096, 'x'), 3000},
    };
    PosixChildRunner runner;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const ChildRunner::CheckResult result = runner.run_check(c.argv, c.limit);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.timed_out, c.timed_out);
        EXPECT_EQ(result.output, c.output);
        EXPECT_LT(took, std::chrono::milliseconds(c.max_ms));
    }
}

}  // namespace
}  // namespace parcelon::platform
