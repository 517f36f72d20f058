/*
 * Checks how RUNPROG passes a command to the platform's child runner and brings the runner's int
 * result into 16 bits. RecordingRunner takes the runner's place: a test sets the result it should
 * give, calls RUNPROG, then looks at the recorded command, descriptors or line. The plain form
 * goes through run(), the form with a line and an observer through run_relayed(), and both answer
 * -1 to an empty command without reaching the runner.
 */
#include "support/runprog.h"

#include <gtest/gtest.h>

#include "platform/fake_platform.h"

namespace parcelon::support {
namespace {

// Starts no process. Each override appends the command to runs, so its size is the number of
// starts and an empty list proves that nothing was started.
struct RecordingRunner : platform::ChildRunner {
    int run(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd) override {
        runs.push_back(argv);
        fds = {stdin_fd, stdout_fd};
        return result;
    }
    platform::RelayResult run_relayed(const std::vector<std::string>& argv, platform::Line& line,
                                      const platform::RelayOptions& options,
                                      platform::RelayObserver&) override {
        runs.push_back(argv);
        relayed_line = &line;
        stall_seconds = options.stall_seconds;
        return {result, stalled, stop_reason};
    }
    CheckResult run_check(const std::vector<std::string>& argv, int) override {
        runs.push_back(argv);
        return {result, false, ""};
    }
    std::vector<std::vector<std::string>> runs;
    platform::Line* relayed_line = nullptr;
    int stall_seconds = -1;
    bool stalled = false;
    std::string stop_reason;
    std::pair<int, int> fds{0, 0};
    int result = 0;
};

TEST(Runprog, EmptyCommandStartsNothing) {
    RecordingRunner runner;
    // The runner would report 0, so a -1 can come from RUNPROG alone.
    runner.result = 0;
    EXPECT_EQ(RUNPROG(runner, {}), -1);
    EXPECT_EQ(RUNPROG(runner, {""}), -1);
    EXPECT_EQ(RUNPROG(runner, {"", "arg"}), -1);
    EXPECT_TRUE(runner.runs.empty());
}

TEST(Runprog, HandsTheCommandAndDescriptorsToTheRunner) {
    RecordingRunner runner;
    runner.result = 3;
    EXPECT_EQ(RUNPROG(runner, {"XMODEM-D.BAT", "1", "2400", "A.ZIP"}, 5, 6), 3);
    ASSERT_EQ(runner.runs.size(), 1u);
    EXPECT_EQ(runner.runs[0], (std::vector<std::string>{"XMODEM-D.BAT", "1", "2400", "A.ZIP"}));
    EXPECT_EQ(runner.fds, (std::pair<int, int>{5, 6}));
    // Left out, both descriptors reach the runner as -1, replacing the 5 and 6 recorded by the run
    // before.
    RUNPROG(runner, {"prog"});
    EXPECT_EQ(runner.fds, (std::pair<int, int>{-1, -1}));
}

struct SilentObserver : platform::RelayObserver {
    void progress(const platform::RelayCounts&) override {}
    void error_output(std::string_view) override {}
};

TEST(Runprog, RelayedRunGetsTheLineAndOptionsAndTellsHowItEnded) {
    RecordingRunner runner;
    testing::FakeLine line;
    SilentObserver observer;
    // Starts with stale values, so the refused call has to clear them itself, as no runner is
    // reached that could.
    platform::RelayResult ended{.code = 5, .stalled = true, .stop_reason = "x"};
    EXPECT_EQ(RUNPROG(runner, {}, line, {}, observer, &ended), -1);
    EXPECT_FALSE(ended.stalled);
    EXPECT_EQ(ended.stop_reason, "");
    EXPECT_TRUE(runner.runs.empty());

    runner.result = 143;
    runner.stalled = true;
    runner.stop_reason = "time-up";
    platform::RelayOptions options;
    options.stall_seconds = 5;
    EXPECT_EQ(RUNPROG(runner, {"ZMODEM-D.BAT", "1"}, line, options, observer, &ended), 143);
    EXPECT_TRUE(ended.stalled);
    EXPECT_EQ(ended.stop_reason, "time-up");
    EXPECT_EQ(runner.relayed_line, &line);
    EXPECT_EQ(runner.stall_seconds, 5);
    ASSERT_EQ(runner.runs.size(), 1u);
    EXPECT_EQ(runner.runs[0], (std::vector<std::string>{"ZMODEM-D.BAT", "1"}));
}

TEST(Runprog, ResultsOutsideSixteenBitsStayFailures) {
    RecordingRunner runner;
    struct Case {
        int result;
        int16_t expected;
    };
    // Values from -32768 to 32767 pass unchanged and the others stop at the nearer end. Keeping
    // just the low 16 bits of 65536 would give 0, a success, whereas 32767 still reads as a
    // failure.
    const Case cases[] = {
        {0, 0},         {255, 255},     {-254, -254},     {-256 - 13, -269}, {128 + 9, 137},
        {65536, 32767}, {70000, 32767}, {-65536, -32768}, {-70000, -32768},
    };
    testing::FakeLine line;
    SilentObserver observer;
    for (const Case& c : cases) {
        runner.result = c.result;
        EXPECT_EQ(RUNPROG(runner, {"prog"}), c.expected) << c.result;
        EXPECT_EQ(RUNPROG(runner, {"prog"}, line, {}, observer), c.expected) << c.result;
    }
}

}  // namespace
}  // namespace parcelon::support
