#include "platform/clock/posix_waiter.h"

#include "platform/line/posix_line.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/clock/posix_clock.h"
#include "platform/clock/posix_signals.h"
#include "platform/pty_pair.h"

namespace parcelon::platform {
namespace {

using testing::now_ms;
using testing::pause_ms;
using testing::process_cpu_ms;
using testing::PtyPair;

// A caller's line and a sysop's keyboard, each on its own pseudo-terminal.
struct Door {
    Door() : line({line_pty.slave_name()}), keyboard(key_pty.slave(), true) {
        install_signal_handlers();
        line.open(1, 0, 8, 0, 0, 0);
    }
    PtyPair line_pty;
    PtyPair key_pty;
    PosixLine line;
    PosixKeyboard keyboard;
};

TEST(PosixWaiter, WakesPromptlyForEachKindOfInput) {
    struct Case {
        const char* name;
        std::function<void(Door&)> trigger;
        std::function<bool(Door&, PosixWaiter&)> arrived;
    };
    const Case cases[] = {
        {"line byte", [](Door& d) { d.line_pty.type("b"); },
         [](Door& d, PosixWaiter&) { return d.line.data_waiting() > 0; }},
        {"key", [](Door& d) { d.key_pty.type("k"); },
         [](Door& d, PosixWaiter&) { return d.keyboard.read_key() == "k"; }},
        {"line hung up", [](Door& d) { d.line_pty.close_master(); },
         [](Door& d, PosixWaiter&) { return d.line.data_waiting() == 0 && d.line.carrier_lost(); }},
        {"SIGHUP", [](Door&) { kill(getpid(), SIGHUP); },
         [](Door& d, PosixWaiter&) { return d.line.data_waiting() == 0 && d.line.carrier_lost(); }},
        {"SIGTERM", [](Door&) { kill(getpid(), SIGTERM); },
         [](Door&, PosixWaiter& w) { return w.termination_requested(); }},
        {"SIGINT", [](Door&) { kill(getpid(), SIGINT); },
         [](Door&, PosixWaiter& w) { return w.termination_requested(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Door door;
        ASSERT_TRUE(door.line.is_open());
        PosixWaiter waiter(door.keyboard, door.line);
        ASSERT_FALSE(c.arrived(door, waiter)) << "came before it was sent";

        std::atomic<int64_t> sent_at{0};
        std::thread sender([&] {
            pause_ms(300);
            sent_at = now_ms();
            c.trigger(door);
        });
        bool arrived = false;
        int64_t woke_at = 0;
        int64_t give_up = now_ms() + 3000;
        while (!arrived && now_ms() < give_up) {
            waiter.wait_for_input();
            woke_at = now_ms();
            arrived = sent_at != 0 && c.arrived(door, waiter);
        }
        sender.join();
        ASSERT_TRUE(arrived);
        EXPECT_LT(woke_at - sent_at, 100) << "the wait did not end when the input came";
    }
}

// With no caller's line open the only terminal a hang-up can mean is the sysop's: the session
// must end rather than idle on until its time is up.
TEST(PosixWaiter, HangUpWithoutACallersLineIsATerminationRequest) {
    Door door;
    PosixWaiter open_waiter(door.keyboard, door.line);
    ASSERT_EQ(kill(getpid(), SIGHUP), 0);
    open_waiter.wait_for_input();
    EXPECT_FALSE(open_waiter.termination_requested()) << "a caller's hang-up is a carrier loss";

    door.line.close();
    PosixWaiter console_waiter(door.keyboard, door.line);
    EXPECT_FALSE(console_waiter.termination_requested());
    ASSERT_EQ(kill(getpid(), SIGHUP), 0);
    EXPECT_TRUE(console_waiter.termination_requested());
    // The wait now returns at once without reading the wake-up byte; take it so that later
    // tests start with a quiet pipe.
    console_waiter.wait_for_input();
    drain_signal_wake_fd();
}

TEST(PosixWaiter, IdleWaitSleepsUntilTheSecondChanges) {
    Door door;
    PosixWaiter waiter(door.keyboard, door.line);
    PosixClock clock;
    int wakes = 0;
    int64_t cpu_before = process_cpu_ms();
    int64_t end = now_ms() + 1500;
    while (now_ms() < end) {
        std::string before = clock.time_of_day();
        waiter.wait_for_input();
        ++wakes;
        // Woken for the new second: the clock text must show it already.
        EXPECT_NE(clock.time_of_day(), before) << "wake " << wakes;
        timespec wall{};
        clock_gettime(CLOCK_REALTIME, &wall);
        EXPECT_LT(wall.tv_nsec, 100'000'000L)
            << "woke " << wall.tv_nsec / 1'000'000 << " ms after the second began";
    }
    int64_t cpu = process_cpu_ms() - cpu_before;
    EXPECT_LE(wakes, 3);
    EXPECT_LT(cpu, 50) << cpu << " ms of CPU in 1.5 s of waiting";
}

TEST(PosixWaiter, BytesAlreadyTakenInEndTheWaitAtOnce) {
    Door door;
    PosixWaiter waiter(door.keyboard, door.line);
    // Two keys arrive together; reading one leaves the other in the keyboard's own buffer,
    // where poll() cannot see it.
    ASSERT_TRUE(door.key_pty.type("ab"));
    ASSERT_TRUE(door.key_pty.wait_slave_input(2));
    ASSERT_EQ(door.keyboard.read_key(), "a");
    int64_t start = now_ms();
    waiter.wait_for_input();
    EXPECT_LT(now_ms() - start, 50);
    EXPECT_EQ(door.keyboard.read_key(), "b");

    ASSERT_TRUE(door.line_pty.type("xy"));
    int64_t until = now_ms() + 2000;
    while (door.line.data_waiting() < 2 && now_ms() < until) {
        pause_ms(2);
    }
    ASSERT_EQ(door.line.read_byte(), 'x');
    start = now_ms();
    waiter.wait_for_input();
    EXPECT_LT(now_ms() - start, 50);
    EXPECT_EQ(door.line.read_byte(), 'y');
}

TEST(PosixWaiter, HungUpInputsDoNotMakeTheWaitSpin) {
    Door door;
    PosixWaiter waiter(door.keyboard, door.line);
    door.line_pty.close_master();
    door.key_pty.close_master();
    // The first passes notice the hang-ups; after that the wait must sleep again.
    for (int pass = 0; pass < 3 && !(door.line.carrier_lost() && door.keyboard.wait_fd() < 0);
         ++pass) {
        waiter.wait_for_input();
        door.keyboard.read_key();
        door.line.data_waiting();
    }
    ASSERT_TRUE(door.line.carrier_lost());
    ASSERT_EQ(door.keyboard.wait_fd(), -1);
    int64_t cpu_before = process_cpu_ms();
    int64_t start = now_ms();
    int wakes = 0;
    while (now_ms() - start < 1200) {
        waiter.wait_for_input();
        door.keyboard.read_key();
        door.line.data_waiting();
        ++wakes;
    }
    EXPECT_LE(wakes, 3);
    EXPECT_LT(process_cpu_ms() - cpu_before, 50);
}

}  // namespace
}  // namespace parcelon::platform
