// The pieces both ways of running a child share (posix_process.cc, posix_relay.cc): starting
// it with fork and exec, stopping its process group, and collecting its exit code.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace parcelon::platform {

struct ChildSetup {
    // When not -1, the child's standard input, output and error.
    int stdin_fd = -1;
    int stdout_fd = -1;
    int stderr_fd = -1;
    // A session of its own and so no controlling terminal: the program cannot reach the door's
    // terminal even through /dev/tty. Otherwise a process group of its own in the door's
    // session, which takes the foreground of `foreground_tty` when that is not -1.
    bool own_session = false;
    int foreground_tty = -1;
};

struct StartedChild {
    pid_t pid = -1;  // the child, also when its exec failed (it is then still to be reaped)
    // When not 0, the code ChildRunner::run gives for a program that could not be started.
    int failure = 0;
    bool exec_failed = false;
};

// Forks and execs argv[0] (searched on PATH when it has no slash) with default signal
// dispositions and an empty signal mask, and waits until the exec has succeeded or failed.
StartedChild start_child(const std::vector<std::string>& argv, const ChildSetup& setup);

// The exit code of a child that has ended or will: 0-255, 128 + signal number, or -256 - errno.
int wait_for(pid_t pid);

// True once the child has exited (it is not reaped).
bool has_exited(pid_t pid);

// Without a pidfd to wait on, a wait for a child looks at it this often.
inline constexpr int kChildPollMs = 100;

// Stops a child's process group: a first signal (and SIGCONT, so that a stopped program can
// act on it), then SIGKILL when it has not ended within the grace period.
class GroupStop {
  public:
    static constexpr std::chrono::milliseconds kGrace{2'000};

    explicit GroupStop(pid_t pid) : pid_(pid) {}
    // Sends `signal` to the group; later calls do nothing.
    void begin(int signal);
    // The signal begin() sent, or 0.
    int signal() const { return signal_; }
    // Sends SIGKILL once the grace period is over. Milliseconds until then, or -1 when nothing
    // is due (not stopping, or killed already).
    int kill_when_due();
    // After the child has ended: once stopped, whatever is left of its group goes with it. The
    // unreaped child keeps the group's number from being given to anyone else meanwhile.
    void finish() const;

  private:
    using Clock = std::chrono::steady_clock;
    pid_t pid_;
    int signal_ = 0;
    bool killed_ = false;
    Clock::time_point kill_at_{};
};

}  // namespace parcelon::platform
