// Holding the door and its program to one CPU: the real scheduler calls on the test's own
// thread and on real children.
#include "platform/process/cpu_hold.h"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/process/posix_child.h"

namespace parcelon::platform {
namespace {

cpu_set_t mask_of(pid_t pid) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    EXPECT_EQ(sched_getaffinity(pid, sizeof mask, &mask), 0);
    return mask;
}

bool same(const cpu_set_t& a, const cpu_set_t& b) {
    return CPU_EQUAL(&a, &b);
}

cpu_set_t only(int cpu) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    CPU_SET(cpu, &mask);
    return mask;
}

// Each test starts from the mask the test runner gave the thread and puts it back.
class CpuHoldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = mask_of(0);
        if (CPU_COUNT(&saved_) < 2) {
            GTEST_SKIP() << "the test runs on one CPU only: there is nothing to hold";
        }
    }
    void TearDown() override { sched_setaffinity(0, sizeof saved_, &saved_); }

    // A program in a session of its own, as the door starts a protocol program.
    pid_t start(const std::vector<std::string>& argv) {
        ChildSetup setup;
        setup.own_session = true;
        const StartedChild child = start_child(argv, setup);
        EXPECT_FALSE(child.exec_failed);
        return child.pid;
    }
    static void end(pid_t pid) {
        kill(-pid, SIGKILL);
        wait_for(pid);
    }

    cpu_set_t saved_{};
};

TEST_F(CpuHoldTest, HoldsTheThreadToItsCpuAndGivesItsMaskBack) {
    {
        CpuHold hold(true);
        ASSERT_TRUE(hold.held());
        ASSERT_GE(hold.cpu(), 0);
        EXPECT_TRUE(CPU_ISSET(hold.cpu(), &saved_));
        EXPECT_TRUE(same(mask_of(0), only(hold.cpu())));
        EXPECT_EQ(sched_getcpu(), hold.cpu());
    }
    EXPECT_TRUE(same(mask_of(0), saved_));
}

// Not wanted, refused by the kernel (a CPU the machine does not have stands for a cpuset
// without it), or a thread that may run on one CPU only: nothing changes, and letting go of
// such a hold changes nothing either.
TEST_F(CpuHoldTest, AHoldNotWantedRefusedOrNeedlessChangesNothing) {
    {
        CpuHold hold(false);
        EXPECT_FALSE(hold.held());
        EXPECT_EQ(hold.cpu(), -1);
        EXPECT_TRUE(same(mask_of(0), saved_));
    }
    {
        CpuHold hold(true, CPU_SETSIZE - 1);
        EXPECT_FALSE(hold.held());
        EXPECT_EQ(hold.cpu(), -1);
        const pid_t program = start({"sleep", "30"});
        hold.release(program);
        EXPECT_TRUE(same(mask_of(0), saved_));
        EXPECT_TRUE(same(mask_of(program), saved_));
        end(program);
    }
    const int first = [this] {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &saved_)) {
                return cpu;
            }
        }
        return -1;
    }();
    const cpu_set_t one = only(first);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    {
        CpuHold hold(true);
        EXPECT_FALSE(hold.held());
    }
    EXPECT_TRUE(same(mask_of(0), one));
}

// A program started under the hold runs on the held CPU, and so does what it starts; letting
// go gives the door and every process of the program's session the door's mask again.
TEST_F(CpuHoldTest, TheProgramInheritsTheHoldAndReleaseReachesItsWholeSession) {
    CpuHold hold(true);
    ASSERT_TRUE(hold.held());
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    ChildSetup setup;
    setup.own_session = true;
    setup.stdout_fd = report[1];
    const StartedChild program = start_child({"sh", "-c", "sleep 30 & echo $!; wait"}, setup);
    close(report[1]);
    ASSERT_FALSE(program.exec_failed);
    char text[32] = {};
    ASSERT_GT(read(report[0], text, sizeof text - 1), 0);
    close(report[0]);
    const pid_t grandchild = static_cast<pid_t>(std::atoi(text));
    ASSERT_GT(grandchild, 0);
    for (const pid_t pid : {program.pid, grandchild}) {
        EXPECT_TRUE(same(mask_of(pid), only(hold.cpu()))) << "process " << pid;
    }

    hold.release(program.pid);
    EXPECT_FALSE(hold.held());
    for (const pid_t pid : {0, program.pid, grandchild}) {
        EXPECT_TRUE(same(mask_of(pid), saved_)) << "process " << pid;
    }
    end(program.pid);
}

// Another program that keeps the held CPU busy (here one started under the hold, so it cannot
// leave either) makes the door wait for the CPU about half of the time: the hold ends, also
// when the door gives way after every piece, as it does to a program that answers blocks.
TEST_F(CpuHoldTest, ABusyCpuEndsTheHold) {
    if (CpuHold::run_delay_ns() < 0) {
        GTEST_SKIP() << "the kernel does not tell how long a thread waited for its CPU";
    }
    for (const bool gives_way : {false, true}) {
        SCOPED_TRACE(gives_way ? "giving way" : "working");
        CpuHold hold(true);
        ASSERT_TRUE(hold.held());
        const pid_t busy = start({"sh", "-c", "while :; do :; done"});
        bool released = false;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!released && std::chrono::steady_clock::now() < give_up) {
            if (gives_way) {
                hold.give_way();
            }
            released = hold.release_if_busy(busy);  // the door keeps working meanwhile
        }
        EXPECT_TRUE(released);
        EXPECT_FALSE(hold.held());
        EXPECT_TRUE(same(mask_of(busy), saved_));
        end(busy);
        sched_setaffinity(0, sizeof saved_, &saved_);
    }
}

TEST(CpuHoldRule, BusyIsMoreThanAShareOfTheTimeWaitedAndNothingWhenUnknown) {
    constexpr int64_t kSecond = 1'000'000'000;
    EXPECT_FALSE(CpuHold::busy(0, kSecond));
    EXPECT_FALSE(CpuHold::busy(kSecond / CpuHold::kBusyShare, kSecond));
    EXPECT_TRUE(CpuHold::busy(kSecond / CpuHold::kBusyShare + 1, kSecond));
    EXPECT_FALSE(CpuHold::busy(-1, kSecond));
    EXPECT_FALSE(CpuHold::busy(kSecond, 0));
}

}  // namespace
}  // namespace parcelon::platform
