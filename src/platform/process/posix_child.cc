#include "platform/process/posix_child.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/process/path_search.h"

extern char** environ;

namespace parcelon::platform {

namespace {

// Where the child tries to start the program, worked out before fork() so that the child only
// makes async-signal-safe calls: the name itself when it holds a '/', otherwise each directory
// of the search path in turn.
std::vector<std::string> candidate_paths(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return {program};
    }
    std::vector<std::string> candidates;
    for (const std::string& dir : search_path()) {
        candidates.push_back(dir + "/" + program);
    }
    return candidates;
}

[[noreturn]] void report_and_exit(int pipe_fd, int error) {
    ssize_t ignored = write(pipe_fd, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

// Marks every descriptor above 2 close-on-exec. Async-signal-safe; `open_limit` (the highest
// descriptor number plus one) is only needed where the kernel has no close_range().
void close_above_stderr_on_exec(int open_limit) {
    if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    for (int fd = 3; fd < open_limit; ++fd) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

// Runs in the child between fork() and exec: async-signal-safe calls only.
[[noreturn]] void exec_child(const std::vector<std::string>& candidates, char* const* args,
                             const ChildSetup& setup, int pipe_fd, int open_limit) {
    if (setup.own_session) {
        setsid();
    } else {
        // A process group of its own, so that the door can stop the program together with
        // whatever it started. While every signal is still blocked, the group may take over
        // the door's terminal without a SIGTTOU.
        setpgid(0, 0);
        if (setup.foreground_tty >= 0) {
            tcsetpgrp(setup.foreground_tty, getpid());
        }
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

    // Copies above 2 first, so that no dup2() overwrites another's source and each clears
    // close-on-exec on 0, 1 and 2 even when a descriptor already is one of them.
    const int wanted[3] = {setup.stdin_fd, setup.stdout_fd, setup.stderr_fd};
    int copies[3] = {-1, -1, -1};
    for (int target = 0; target < 3; ++target) {
        if (wanted[target] >= 0) {
            copies[target] = fcntl(wanted[target], F_DUPFD_CLOEXEC, 3);
            if (copies[target] < 0) {
                report_and_exit(pipe_fd, errno);
            }
        }
    }
    for (int target = 0; target < 3; ++target) {
        if (copies[target] >= 0 && dup2(copies[target], target) < 0) {
            report_and_exit(pipe_fd, errno);
        }
    }
    // The program gets its three descriptors and nothing else: not the caller's connection the
    // board left open, not the sysop's terminal, not what the board itself left behind. Marked
    // rather than closed, so that the exec report above still reaches the door until the exec.
    close_above_stderr_on_exec(open_limit);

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

}  // namespace

StartedChild start_child(const std::vector<std::string>& argv, const ChildSetup& setup) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const std::vector<std::string> candidates = candidate_paths(argv[0]);

    const long limit = sysconf(_SC_OPEN_MAX);
    const int open_limit = limit > 0 && limit < 1'048'576 ? static_cast<int>(limit) : 1'048'576;

    StartedChild started;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        started.failure = -256 - errno;
        return started;
    }
    // No handler of the door may run in the child before its dispositions are reset.
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &saved);
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        exec_child(candidates, args.data(), setup, report[1], open_limit);
    }
    const int fork_error = errno;
    if (pid > 0 && !setup.own_session) {
        // Also here, so that the group exists before the door may signal it; the child's own
        // call and this one agree. (A child that makes a session of its own must not be made
        // a group leader first, or its setsid() fails; its exec report below comes after it.)
        setpgid(pid, pid);
    }
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        started.failure = -256 - fork_error;
        return started;
    }
    started.pid = pid;

    int exec_error = 0;
    ssize_t got;
    do {
        got = read(report[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
        started.exec_failed = true;
        started.failure = exec_error == ENOENT ? -254 : -256 - exec_error;
    }
    return started;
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

bool has_exited(pid_t pid) {
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
            return info.si_pid == pid;
        }
        if (errno != EINTR) {
            return true;  // no such child: nothing left to wait for
        }
    }
}

void GroupStop::begin(int signal) {
    if (signal_ != 0) {
        return;
    }
    signal_ = signal;
    kill(-pid_, signal);
    kill(-pid_, SIGCONT);
    kill_at_ = Clock::now() + kGrace;
}

int GroupStop::kill_when_due() {
    if (signal_ == 0 || killed_) {
        return -1;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(kill_at_ - Clock::now()).count();
    if (left <= 0) {
        kill(-pid_, SIGKILL);
        killed_ = true;
        return -1;
    }
    return static_cast<int>(left) + 1;
}

void GroupStop::finish() const {
    if (signal_ != 0) {
        kill(-pid_, SIGKILL);
    }
}

}  // namespace parcelon::platform
