// The door and a stop-and-wait protocol program held to one CPU while the transfer runs.
//
// In a stop-and-wait protocol (Xmodem, Ymodem) the program and the door's relay never have
// work at the same time: the program sends a block and waits for the answer, the relay passes
// the block on and waits for the caller. Each hop between them wakes the other process; on a
// CPU of its own that is a wake-up across CPUs, which costs a virtual machine tens of
// microseconds, on the same CPU it is a plain switch. A streaming protocol (Zmodem) keeps both
// busy at once and gains from two CPUs, so it is not held.
#pragma once

#include <sched.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>

namespace parcelon::platform {

// While it lives, holds the calling thread to one CPU, by default the one it runs on when it
// is made; a child started meanwhile inherits the hold and so runs on that CPU beside the door.
// A hold the system refuses (a cpuset without that CPU), or one that would change nothing (the
// thread may run on one CPU only already), holds nothing and changes nothing else. Its end
// gives the thread back the mask it had before; a child keeps the hold until it ends or is let
// go.
class CpuHold {
  public:
    // Holds nothing when `wanted` is false; `cpu` -1 is the CPU the thread runs on now.
    explicit CpuHold(bool wanted, int cpu = -1);
    ~CpuHold();
    CpuHold(const CpuHold&) = delete;
    CpuHold& operator=(const CpuHold&) = delete;

    bool held() const { return held_; }
    // The CPU held to, or -1.
    int cpu() const { return held_ ? cpu_ : -1; }

    // Ends the hold early: the door gets its mask back, and so does every process of the
    // session `session` (the program and whatever it started), which were held with it.
    void release(pid_t session);

    // A held CPU that turns out busy (another program runs on it, and the scheduler may not
    // move the door or its program to an idle one) costs the transfer more than the hold
    // saves, so the hold ends once the door has waited, runnable, for the CPU more than
    // 1/kBusyShare of the time since the last look. Looks at most every kLookEvery; call it
    // now and then while the program runs. True when it ended the hold.
    static constexpr int kBusyShare = 20;
    static constexpr std::chrono::milliseconds kLookEvery{100};
    bool release_if_busy(pid_t session);
    // Lets the held program run now, as the door has just handed it what it was waiting for,
    // instead of at the door's next wait (which would then have to be woken by its answer).
    // The door waits, runnable, while the program runs; up to kGiveWayCredit of that wait a
    // time is the program's answer, not another program's load, and release_if_busy does not
    // count it. A single yield: the door never waits this way for the answer itself.
    static constexpr std::chrono::microseconds kGiveWayCredit{500};
    void give_way();
    // The rule itself: `waited_ns` of run delay in `window_ns`.
    static bool busy(int64_t waited_ns, int64_t window_ns) {
        return waited_ns >= 0 && window_ns > 0 && waited_ns > window_ns / kBusyShare;
    }

    // How long the calling thread has waited, runnable, for a CPU since it started, in
    // nanoseconds (the kernel's schedstat), or -1 where the kernel does not say.
    static int64_t run_delay_ns();

  private:
    using Clock = std::chrono::steady_clock;

    cpu_set_t saved_{};
    Clock::time_point looked_at_{};
    int64_t waited_then_ = -1;
    int64_t given_way_ns_ = 0;  // the wait give_way() credited since the last look
    int cpu_ = -1;
    bool held_ = false;
};

}  // namespace parcelon::platform
