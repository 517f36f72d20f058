// The relayed run of the real child runner against a real line: a pseudo-terminal whose master
// plays the caller, opened with XON/XOFF as door sessions open it.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/posix_signals.h"
#include "platform/line/posix_line.h"
#include "platform/process/posix_process.h"
#include "platform/pty_pair.h"

namespace parcelon::platform {
namespace {

using testing::now_ms;
using testing::pause_ms;

struct RecordingObserver : RelayObserver {
    void progress(const RelayCounts& counts) override {
        last = counts;
        ++reports;
    }
    void error_output(std::string_view bytes) override { errors += bytes; }

    RelayCounts last;
    int reports = 0;
    std::string errors;
};

class RelayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        ASSERT_EQ(install_signal_handlers(), 0);
        ASSERT_EQ(line.open(1, 0, 8, 0, 0, 1), 0);
    }
    void TearDown() override {
        stop_reading();
        line.close();
    }

    // The caller's side reads everything the door sends, as a terminal program does.
    void start_reading() {
        reader_ = std::thread([this] {
            while (!stop_) {
                pollfd ready{pty.master(), POLLIN, 0};
                if (poll(&ready, 1, 20) <= 0) {
                    continue;
                }
                char bytes[65536];
                const ssize_t got = read(pty.master(), bytes, sizeof bytes);
                if (got <= 0) {
                    return;
                }
                std::lock_guard<std::mutex> lock(mutex_);
                received_.append(bytes, static_cast<size_t>(got));
            }
        });
    }
    void stop_reading() {
        stop_ = true;
        if (reader_.joinable()) {
            reader_.join();
        }
    }
    std::string received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    // Waits until the caller has received at least `count` bytes.
    bool wait_received(size_t count, int timeout_ms = 5000) {
        for (int64_t end = now_ms() + timeout_ms; now_ms() < end; pause_ms(5)) {
            if (received().size() >= count) {
                return true;
            }
        }
        return false;
    }

    RelayResult run(const std::vector<std::string>& argv, int stall_seconds = 60,
                    std::vector<StopCheck> stop_checks = {}) {
        const int64_t start = now_ms();
        RelayOptions options;
        options.stall_seconds = stall_seconds;
        options.stop_checks = std::move(stop_checks);
        RelayResult result = runner.run_relayed(argv, line, options, observer);
        took_ms = now_ms() - start;
        return result;
    }

    testing::PtyPair pty;
    PosixLine line{{pty.slave_name()}};
    PosixChildRunner runner;
    RecordingObserver observer;
    int64_t took_ms = 0;

  private:
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string received_;
};

// XON and XOFF pass as data both ways (the line's flow control is off meanwhile and back
// afterwards), and a program that writes a lot and ends at once has all of it delivered.
TEST_F(RelayTest, EveryByteCrossesBothWaysAndTheLastOnesAreDelivered) {
    start_reading();
    const std::string typed = "\x13\x11\x13\x11";
    constexpr size_t kBulk = 300'000;
    RelayResult result;
    std::thread door([&] {
        result =
            run({"sh", "-c", "printf '\\023'; head -c 4; head -c 300000 /dev/zero; exit 5"}, 5);
    });
    // Typed once the program runs, as a protocol program's data comes.
    ASSERT_TRUE(wait_received(1));
    ASSERT_TRUE(pty.type(typed));
    door.join();

    EXPECT_EQ(result.code, 5);
    EXPECT_FALSE(result.stalled);
    ASSERT_TRUE(wait_received(1 + typed.size() + kBulk));
    EXPECT_EQ(received(), "\x13" + typed + std::string(kBulk, '\0'));
    EXPECT_EQ(observer.last.to_caller, 1 + typed.size() + kBulk);
    EXPECT_EQ(observer.last.from_caller, typed.size());
    EXPECT_GE(observer.reports, 1);
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    EXPECT_NE(after.c_iflag & IXON, 0u);
    EXPECT_NE(after.c_iflag & IXOFF, 0u);
}

TEST_F(RelayTest, StandardErrorGoesToTheObserverAsItIs) {
    const RelayResult result =
        run({"sh", "-c", "printf 'Sending: \\033]0;title\\007x\\r\\n' >&2; printf done"});
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(observer.errors, "Sending: \x1b]0;title\x07x\r\n");
    EXPECT_EQ(pty.read_output(4), "done");
}

// A stop-and-wait transfer runs its program on the door's CPU, and the door has its own mask
// back afterwards; without the hold the program may run wherever the door may.
TEST_F(RelayTest, SharingACpuHoldsTheProgramToTheDoorsCpuWhileItRuns) {
    const std::vector<std::string> show_mask = {
        "sh", "-c", "sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status"};
    const auto door_mask = [] {
        std::ifstream status("/proc/thread-self/status");
        for (std::string text; std::getline(status, text);) {
            if (text.rfind("Cpus_allowed_list:", 0) == 0) {
                return text.substr(text.find_first_not_of(" \t", text.find(':') + 1));
            }
        }
        return std::string();
    };
    const std::string before = door_mask();
    if (before.find_first_of(",-") == std::string::npos) {
        GTEST_SKIP() << "the test runs on one CPU only: there is nothing to hold";
    }
    RelayOptions options;
    options.share_cpu = true;
    ASSERT_EQ(runner.run_relayed(show_mask, line, options, observer).code, 0);
    const std::string held = pty.read_output(8, 500);
    EXPECT_EQ(held.find_first_not_of("0123456789"), held.size() - 1) << held;  // one CPU, "\n"
    EXPECT_EQ(door_mask(), before);

    options.share_cpu = false;
    ASSERT_EQ(runner.run_relayed(show_mask, line, options, observer).code, 0);
    EXPECT_EQ(pty.read_output(before.size() + 1), before + "\n");
}

TEST_F(RelayTest, StartFailuresRunNothing) {
    EXPECT_EQ(run({}).code, -1);
    EXPECT_EQ(run({""}).code, -1);
    EXPECT_EQ(run({"/nonexistent/program"}).code, -254);
    EXPECT_EQ(observer.reports, 0);
}

// Nothing moving either way for the stall time ends the program as a failure: SIGTERM to its
// group, SIGKILL for one that ignores it. A program that keeps bytes moving is no stall. Each
// case is a test of its own, so that their waits run at once.
struct StallCase {
    const char* name;
    const char* script;
    int code;
    bool stalled;
    int64_t min_ms;
    int64_t max_ms;
};

void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

class RelayStallTest : public RelayTest, public ::testing::WithParamInterface<StallCase> {};

INSTANTIATE_TEST_SUITE_P(
    Programs, RelayStallTest,
    ::testing::Values(StallCase{"Sleeping", "sleep 30", 128 + SIGTERM, true, 1000, 2500},
                      StallCase{"IgnoringTheEnd", "trap '' TERM; sleep 30", 128 + SIGKILL, true,
                                3000, 4500},
                      StallCase{"MovingBytes",
                                "for i in 1 2 3 4 5 6 7 8; do printf .; sleep 0.25; done", 0,
                                false, 1500, 3500},
                      // Ending after SIGTERM with 0 is still no success.
                      StallCase{"EndingWellAfterTheEnd", "trap 'exit 0' TERM; sleep 30 & wait",
                                128 + SIGTERM, true, 1000, 2500}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(RelayStallTest, StallEndsTheProgramButMovingBytesKeepItGoing) {
    const StallCase& c = GetParam();
    start_reading();
    SCOPED_TRACE(c.script);
    const RelayResult result = run({"sh", "-c", c.script}, 1);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.stalled, c.stalled);
    EXPECT_GE(took_ms, c.min_ms);
    EXPECT_LT(took_ms, c.max_ms);
}

// A side that waits in vain for the other repeats itself every few seconds (a receiver's NAK
// or ZRINIT, a sender's frame): that keeps no transfer alive whose other side has gone quiet.
// Here the stall time is 2 s, so a side that sends nothing for 1 s is only repeating itself.
struct RepeatCase {
    const char* name;
    const char* what;
    const char* script;
    bool caller_repeats;
};

void PrintTo(const RepeatCase& c, std::ostream* out) { *out << c.name; }

class RelayRepeatTest : public RelayTest, public ::testing::WithParamInterface<RepeatCase> {};

INSTANTIATE_TEST_SUITE_P(
    Sides, RelayRepeatTest,
    ::testing::Values(RepeatCase{"ProgramRepeats", "the program repeats, the caller is silent",
                                 "for i in 1 2 3 4 5 6 7 8; do printf R; sleep 1.5; done", false},
                      RepeatCase{"CallerRepeats", "the caller repeats, the program is silent",
                                 "sleep 30", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(RelayRepeatTest, RepeatsOfOneSideKeepNoStalledTransferAlive) {
    const RepeatCase& c = GetParam();
    start_reading();
    SCOPED_TRACE(c.what);
    std::atomic<bool> done{false};
    std::thread caller([&] {
        for (int i = 0; c.caller_repeats && i < 8 && !done; ++i) {
            pty.type("\x15");
            pause_ms(1500);
        }
    });
    const RelayResult result = run({"sh", "-c", c.script}, 2);
    done = true;
    caller.join();
    EXPECT_EQ(result.code, 128 + SIGTERM);
    EXPECT_TRUE(result.stalled);
    EXPECT_GE(took_ms, 2000);
    EXPECT_LT(took_ms, 5000);
}

// A stop check ends a transfer that goes on and on: asked with what has moved, its reason
// ends the program as a failure, also a program that would have ended well.
TEST_F(RelayTest, StopCheckEndsTheTransferWithItsReason) {
    start_reading();
    uint64_t seen = 0;
    int asked = 0;
    const RelayResult result =
        run({"sh", "-c", "trap 'exit 0' TERM; while :; do head -c 4096 /dev/zero; done"}, 60,
            {[&](const RelayCounts& counts) -> std::string {
                ++asked;
                seen = counts.to_caller;
                return counts.to_caller >= 100'000 ? "size-limit" : "";
            }});
    EXPECT_EQ(result.code, 128 + SIGTERM);
    EXPECT_EQ(result.stop_reason, "size-limit");
    EXPECT_FALSE(result.stalled);
    EXPECT_GE(seen, 100'000u);
    // After each piece, not only once a second.
    EXPECT_GT(asked, 2);
    EXPECT_LT(took_ms, 3000);
}

// With nothing moving the checks are still asked, about once a second.
TEST_F(RelayTest, StopCheckIsAskedWhileNothingMoves) {
    const int64_t start = now_ms();
    const RelayResult result = run({"sleep", "30"}, 60, {[&](const RelayCounts&) -> std::string {
                                       return now_ms() - start >= 1500 ? "time-up" : "";
                                   }});
    EXPECT_EQ(result.stop_reason, "time-up");
    EXPECT_EQ(result.code, 128 + SIGTERM);
    EXPECT_GE(took_ms, 1500);
    EXPECT_LT(took_ms, 3500);
}

// A Zmodem receiver whose sender's "OO" never came gets it from the door once the caller has
// been quiet for a moment after the receiver's ZFIN, and ends at once instead of retrying.
TEST_F(RelayTest, LostClosingBytesAreSuppliedAfterTheQuietTime) {
    start_reading();
    RelayResult result;
    RelayOptions options;
    options.protocol = Protocol::kZmodem;
    options.direction = Direction::kFromCaller;
    std::thread door([&] {
        // Reads up to the ZFIN, answers it, then takes the next two bytes: "OO".
        result = runner.run_relayed({"sh", "-c",
                                     "head -c 6 >/dev/null; printf '**\030B0800000000022d\r\n'; "
                                     "oo=$(head -c 2); [ \"$oo\" = OO ]"},
                                    line, options, observer);
    });
    ASSERT_TRUE(
        pty.type("**\x18"
                 "B08"));
    const int64_t start = now_ms();
    door.join();
    EXPECT_EQ(result.code, 0);
    EXPECT_GE(now_ms() - start, 400);
    EXPECT_LT(now_ms() - start, 2000);
    EXPECT_EQ(observer.last.from_caller, 6u);
}

TEST_F(RelayTest, HangUpEndsTheProgramAtOnce) {
    std::thread caller([&] {
        pause_ms(200);
        pty.close_master();
    });
    const RelayResult result = run({"sleep", "30"});
    caller.join();
    EXPECT_EQ(result.code, 128 + SIGHUP);
    EXPECT_FALSE(result.stalled);
    EXPECT_LT(took_ms, 1500);
    EXPECT_TRUE(line.carrier_lost());
}

TEST_F(RelayTest, TerminationRequestEndsTheProgramAtOnce) {
    std::thread board([] {
        pause_ms(200);
        kill(getpid(), SIGTERM);
    });
    const RelayResult result = run({"sleep", "30"});
    board.join();
    EXPECT_EQ(result.code, 128 + SIGTERM);
    EXPECT_FALSE(result.stalled);
    EXPECT_LT(took_ms, 1500);
}

// What the caller's program still sends once the door's has ended is read away and never
// reaches the door's next prompt; what comes after the quiet moment is the caller's again.
TEST_F(RelayTest, CallersLeftoversAreReadAwayAfterTheProgram) {
    start_reading();
    RelayResult result;
    std::thread door([&] { result = run({"sh", "-c", "printf end"}); });
    ASSERT_TRUE(wait_received(3));
    ASSERT_TRUE(pty.type("\x18\x18\x18\x18\x18"));
    pause_ms(100);
    ASSERT_TRUE(
        pty.type("**\x18"
                 "B0800000000022d\r\n"));
    door.join();
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(received(), "end");
    EXPECT_EQ(observer.last.from_caller, 0u);
    EXPECT_LT(took_ms, 1500);
    EXPECT_EQ(line.data_waiting(), 0);

    ASSERT_TRUE(pty.type("1"));
    char typed[8];
    pollfd ready{line.wait_fd(), POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 2000), 1);
    EXPECT_EQ(line.receive(typed, sizeof typed), 1u);
    EXPECT_EQ(typed[0], '1');
}

}  // namespace
}  // namespace parcelon::platform
