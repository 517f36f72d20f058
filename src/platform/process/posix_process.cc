#include "platform/process/posix_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "platform/clock/posix_signals.h"
#include "platform/files/scoped_blocking.h"
#include "platform/process/cpu_hold.h"
#include "platform/process/posix_child.h"
#include "platform/process/posix_relay.h"

namespace parcelon::platform {

namespace {

// True when the descriptor reports that the other side of the line has gone.
bool hung_up(const pollfd& entry) {
    return entry.fd >= 0 && (entry.revents & (POLLHUP | POLLERR)) != 0;
}

// A line whose hang-up the wait watches: a terminal or a socket. The end of a pipe's input is
// only the end of what was fed to the child. A terminal that has hung up already answers EIO
// instead of being one, and is watched all the same: its poll reports the hang-up at once.
int watched_line(int fd) {
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        return -1;
    }
    if (S_ISSOCK(info.st_mode) || isatty(fd)) {
        return fd;
    }
    return errno == EIO ? fd : -1;
}

// The terminal whose foreground process group is the door's, or -1.
int foreground_terminal() {
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        return -1;
    }
    if (tcgetpgrp(tty) != getpgrp()) {
        close(tty);
        return -1;
    }
    return tty;
}

// Gives the terminal's foreground back to the door's process group, which is in the background
// until then.
void take_back_terminal(int tty) {
    if (tty < 0) {
        return;
    }
    sigset_t ttou;
    sigset_t saved;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &saved);
    tcsetpgrp(tty, getpgrp());
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    close(tty);
}

// Waits until the child has exited, without reaping it. A termination request for the door,
// a hang-up signal or the line's other side going away stops the child's process group
// (SIGTERM, or SIGHUP for a hang-up), and SIGKILL follows when it has not ended after the
// grace period. `watched_in` and `watched_out` are the descriptors of the line whose hang-up
// counts (-1 for none). Returns the signal sent, or 0.
int supervise(pid_t pid, int watched_in, int watched_out, unsigned terminations_at_start,
              unsigned hang_ups_at_start) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    GroupStop stop(pid);
    while (!has_exited(pid)) {
        if (stop.signal() == 0) {
            if (termination_signals() != terminations_at_start) {
                stop.begin(SIGTERM);
            } else if (hang_up_signals() != hang_ups_at_start) {
                stop.begin(SIGHUP);
            }
        }
        pollfd fds[4] = {{pidfd, POLLIN, 0}, {-1, POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
        int timeout = pidfd >= 0 ? -1 : kChildPollMs;
        if (stop.signal() == 0) {
            fds[1].fd = signal_wake_fd();
            fds[2].fd = watched_in;
            fds[3].fd = watched_out;
        } else if (const int due = stop.kill_when_due();
                   due >= 0 && (timeout < 0 || due < timeout)) {
            timeout = due;
        }
        if (poll(fds, 4, timeout) > 0) {
            if (fds[1].revents != 0) {
                drain_signal_wake_fd();
            }
            if (stop.signal() == 0 && (hung_up(fds[2]) || hung_up(fds[3]))) {
                stop.begin(SIGHUP);
            }
        }
    }
    if (pidfd >= 0) {
        close(pidfd);
    }
    stop.finish();
    return stop.signal();
}

}  // namespace

int PosixChildRunner::run(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd) {
    if (argv.empty() || argv[0].empty()) {
        return -1;
    }
    // The file description is shared with the child, and a protocol program that finds its
    // line non-blocking fails at its first read.
    const ScopedBlocking blocking_in(stdin_fd, true);
    const ScopedBlocking blocking_out(stdout_fd == stdin_fd ? -1 : stdout_fd, true);

    const unsigned terminations_at_start = termination_signals();
    const unsigned hang_ups_at_start = hang_up_signals();
    // Taken before the child runs: a caller who hangs up as soon as the program has started
    // must still find the line watched.
    const int watched_in = watched_line(stdin_fd);
    const int watched_out = stdout_fd == stdin_fd ? -1 : watched_line(stdout_fd);
    ChildSetup setup;
    setup.stdin_fd = stdin_fd;
    setup.stdout_fd = stdout_fd;
    setup.foreground_tty = foreground_terminal();
    const StartedChild child = start_child(argv, setup);
    if (child.pid < 0) {
        take_back_terminal(setup.foreground_tty);
        return child.failure;
    }
    if (!child.exec_failed) {
        supervise(child.pid, watched_in, watched_out, terminations_at_start, hang_ups_at_start);
    }
    const int result = wait_for(child.pid);
    take_back_terminal(setup.foreground_tty);
    return child.exec_failed ? child.failure : result;
}

namespace {

// A descriptor closed when it goes out of scope.
class OwnedFd {
  public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() { reset(); }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_ = -1;
};

// The line passes every byte as it is while a program's transfer runs through it.
class TransparentWhileRunning {
  public:
    explicit TransparentWhileRunning(Line& line) : line_(line) { line_.set_transparent(true); }
    ~TransparentWhileRunning() { line_.set_transparent(false); }
    TransparentWhileRunning(const TransparentWhileRunning&) = delete;
    TransparentWhileRunning& operator=(const TransparentWhileRunning&) = delete;

  private:
    Line& line_;
};

void set_non_blocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

RelayResult PosixChildRunner::run_relayed(const std::vector<std::string>& argv, Line& line,
                                          const RelayOptions& options, RelayObserver& observer) {
    if (argv.empty() || argv[0].empty()) {
        return {-1, false, {}};
    }
    // A socket pair, not a pseudo-terminal: a program that flushes its terminal as it ends
    // (lrzsz does) cannot throw away its own last bytes before the door has read them.
    int connection[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, connection) != 0) {
        return {-256 - errno, false, {}};
    }
    OwnedFd door_end(connection[0]);
    OwnedFd program_end(connection[1]);
    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0) {
        return {-256 - errno, false, {}};
    }
    OwnedFd error_reader(errors[0]);
    OwnedFd error_writer(errors[1]);
    set_non_blocking(door_end.get());
    set_non_blocking(error_reader.get());

    const unsigned terminations_at_start = termination_signals();
    const unsigned hang_ups_at_start = hang_up_signals();
    TransparentWhileRunning transparent(line);
    // The program inherits the hold as it starts.
    CpuHold hold(options.share_cpu);
    ChildSetup setup;
    setup.stdin_fd = program_end.get();
    setup.stdout_fd = program_end.get();
    setup.stderr_fd = error_writer.get();
    setup.own_session = true;
    const StartedChild child = start_child(argv, setup);
    // Only the program holds its ends now: its output ends when it does.
    program_end.reset();
    error_writer.reset();
    if (child.pid < 0) {
        return {child.failure, false, {}};
    }
    RelayEnd end;
    if (!child.exec_failed) {
        end = relay_program(child.pid, door_end.get(), error_reader.get(), line, options, observer,
                            hold, terminations_at_start, hang_ups_at_start);
    }
    int code = wait_for(child.pid);
    if (child.exec_failed) {
        code = child.failure;
    } else if ((end.stalled || !end.stop_reason.empty()) && code == 0) {
        code = 128 + SIGTERM;
    }
    return {code, end.stalled, end.stop_reason};
}

}  // namespace parcelon::platform
