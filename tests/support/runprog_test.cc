#include "support/runprog.h"

#include <gtest/gtest.h>

namespace parcelon::support {
namespace {

struct RecordingRunner : platform::ChildRunner {
    int run(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd) override {
        runs.push_back(argv);
        fds = {stdin_fd, stdout_fd};
        return result;
    }
    std::vector<std::vector<std::string>> runs;
    std::pair<int, int> fds{0, 0};
    int result = 0;
};

TEST(Runprog, EmptyCommandStartsNothing) {
    RecordingRunner runner;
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
    RUNPROG(runner, {"prog"});
    EXPECT_EQ(runner.fds, (std::pair<int, int>{-1, -1}));
}

TEST(Runprog, ResultsOutsideSixteenBitsStayFailures) {
    RecordingRunner runner;
    struct Case {
        int result;
        int16_t expected;
    };
    const Case cases[] = {
        {0, 0},         {255, 255},     {-254, -254},     {-256 - 13, -269}, {128 + 9, 137},
        {65536, 32767}, {70000, 32767}, {-65536, -32768}, {-70000, -32768},
    };
    for (const Case& c : cases) {
        runner.result = c.result;
        EXPECT_EQ(RUNPROG(runner, {"prog"}), c.expected) << c.result;
    }
}

}  // namespace
}  // namespace parcelon::support
