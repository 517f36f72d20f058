#include "platform/posix_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "platform/posix_signals.h"

extern char** environ;

namespace parcelon::platform {

namespace {

// Clears O_NONBLOCK on a descriptor for as long as it lives. The file description is shared
// with the child, and a protocol program that finds its line non-blocking fails at its first
// read.
class BlockingWhileRunning {
  public:
    explicit BlockingWhileRunning(int fd) : fd_(fd) {
        if (fd_ < 0) {
            return;
        }
        flags_ = fcntl(fd_, F_GETFL);
        if (flags_ >= 0 && (flags_ & O_NONBLOCK) != 0) {
            changed_ = fcntl(fd_, F_SETFL, flags_ & ~O_NONBLOCK) == 0;
        }
    }
    ~BlockingWhileRunning() {
        if (changed_) {
            fcntl(fd_, F_SETFL, flags_);
        }
    }
    BlockingWhileRunning(const BlockingWhileRunning&) = delete;
    BlockingWhileRunning& operator=(const BlockingWhileRunning&) = delete;

  private:
    int fd_;
    int flags_ = -1;
    bool changed_ = false;
};

// Where the child tries to start the program, worked out before fork() so that the child only
// makes async-signal-safe calls: the name itself when it holds a '/', otherwise each PATH
// directory in turn (an empty entry is the current directory).
std::vector<std::string> candidate_paths(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return {program};
    }
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/bin:/usr/bin";
    std::vector<std::string> candidates;
    for (;;) {
        size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        candidates.push_back((dir.empty() ? std::string(".") : std::string(dir)) + "/" + program);
        if (colon == std::string_view::npos) {
            break;
        }
        dirs.remove_prefix(colon + 1);
    }
    return candidates;
}

[[noreturn]] void report_and_exit(int pipe_fd, int error) {
    ssize_t ignored = write(pipe_fd, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

// Runs in the child between fork() and exec: async-signal-safe calls only.
[[noreturn]] void start_child(const std::vector<std::string>& candidates, char* const* args,
                              int stdin_fd, int stdout_fd, int pipe_fd, int foreground_tty) {
    // A process group of its own, so that the door can stop the program together with
    // whatever it started. While every signal is still blocked, the group may take over the
    // door's terminal without a SIGTTOU.
    setpgid(0, 0);
    if (foreground_tty >= 0) {
        tcsetpgrp(foreground_tty, getpid());
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        sigaction(sig, &default_action, nullptr);  // fails harmlessly for SIGKILL, SIGSTOP
    }
    sigset_t empty;
    sigemptyset(&empty);
    sigprocmask(SIG_SETMASK, &empty, nullptr);

    // Copies above 2 first, so that neither dup2() overwrites the other's source and each
    // clears close-on-exec on 0 and 1 even when a descriptor already is 0 or 1.
    int in = stdin_fd >= 0 ? fcntl(stdin_fd, F_DUPFD_CLOEXEC, 3) : -1;
    int out = stdout_fd >= 0 ? fcntl(stdout_fd, F_DUPFD_CLOEXEC, 3) : -1;
    if ((stdin_fd >= 0 && in < 0) || (stdout_fd >= 0 && out < 0)) {
        report_and_exit(pipe_fd, errno);
    }
    if ((in >= 0 && dup2(in, 0) < 0) || (out >= 0 && dup2(out, 1) < 0)) {
        report_and_exit(pipe_fd, errno);
    }

    int error = ENOENT;
    bool access_denied = false;
    for (const std::string& path : candidates) {
        execve(path.c_str(), args, environ);
        error = errno;
        if (error == EACCES) {
            access_denied = true;
        } else if (error != ENOENT && error != ENOTDIR) {
            break;
        }
    }
    if (access_denied && (error == ENOENT || error == ENOTDIR || error == EACCES)) {
        error = EACCES;
    } else if (error == ENOTDIR && candidates.size() > 1) {
        error = ENOENT;
    }
    report_and_exit(pipe_fd, error);
}

// How long a program stopped by SIGTERM or SIGHUP has to end before it is killed.
constexpr std::chrono::milliseconds kStopGrace{2'000};
// Without a pidfd the wait looks at the child this often.
constexpr int kPollFallbackMs = 100;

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
    using Clock = std::chrono::steady_clock;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    int stop_signal = 0;
    bool killed = false;
    Clock::time_point kill_at{};
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno != EINTR) {
                break;
            }
        } else if (info.si_pid == pid) {
            break;
        }
        pollfd fds[4] = {{pidfd, POLLIN, 0}, {-1, POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
        int timeout = pidfd >= 0 ? -1 : kPollFallbackMs;
        if (stop_signal == 0) {
            if (termination_signals() != terminations_at_start) {
                stop_signal = SIGTERM;
            } else if (hang_up_signals() != hang_ups_at_start) {
                stop_signal = SIGHUP;
            }
        }
        if (stop_signal == 0) {
            fds[1].fd = signal_wake_fd();
            fds[2].fd = watched_in;
            fds[3].fd = watched_out;
        } else if (!killed) {
            if (kill_at == Clock::time_point{}) {
                kill(-pid, stop_signal);
                kill(-pid, SIGCONT);
                kill_at = Clock::now() + kStopGrace;
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(kill_at - Clock::now());
            if (left.count() <= 0) {
                kill(-pid, SIGKILL);
                killed = true;
            } else if (timeout < 0 || left.count() < timeout) {
                timeout = static_cast<int>(left.count()) + 1;
            }
        }
        if (poll(fds, 4, timeout) > 0) {
            if (fds[1].revents != 0) {
                drain_signal_wake_fd();
            }
            if (stop_signal == 0 && (hung_up(fds[2]) || hung_up(fds[3]))) {
                stop_signal = SIGHUP;
            }
        }
    }
    if (pidfd >= 0) {
        close(pidfd);
    }
    if (stop_signal != 0) {
        // Whatever the program left behind in its group goes with it; the unreaped child
        // keeps the group's number from being given to anyone else meanwhile.
        kill(-pid, SIGKILL);
    }
    return stop_signal;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -256 - errno;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -256 - ECHILD;
}

}  // namespace

int PosixChildRunner::run(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd) {
    if (argv.empty() || argv[0].empty()) {
        return -1;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const std::vector<std::string> candidates = candidate_paths(argv[0]);

    BlockingWhileRunning blocking_in(stdin_fd);
    BlockingWhileRunning blocking_out(stdout_fd == stdin_fd ? -1 : stdout_fd);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return -256 - errno;
    }
    const unsigned terminations_at_start = termination_signals();
    const unsigned hang_ups_at_start = hang_up_signals();
    // Taken before the child runs: a caller who hangs up as soon as the program has started
    // must still find the line watched.
    const int watched_in = watched_line(stdin_fd);
    const int watched_out = stdout_fd == stdin_fd ? -1 : watched_line(stdout_fd);
    const int foreground_tty = foreground_terminal();
    // No handler of the door may run in the child before its dispositions are reset.
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &saved);
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        start_child(candidates, args.data(), stdin_fd, stdout_fd, report[1], foreground_tty);
    }
    int fork_error = errno;
    if (pid > 0) {
        // Also here, so that the group exists before the door may signal it; the child's own
        // call and this one agree.
        setpgid(pid, pid);
    }
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        if (foreground_tty >= 0) {
            close(foreground_tty);
        }
        return -256 - fork_error;
    }

    int exec_error = 0;
    ssize_t got;
    do {
        got = read(report[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);

    if (got != static_cast<ssize_t>(sizeof exec_error)) {
        supervise(pid, watched_in, watched_out, terminations_at_start, hang_ups_at_start);
    }
    int result = wait_for(pid);
    take_back_terminal(foreground_tty);
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
        return exec_error == ENOENT ? -254 : -256 - exec_error;
    }
    return result;
}

}  // namespace parcelon::platform
