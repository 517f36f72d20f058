#include "platform/posix_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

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
                              int stdin_fd, int stdout_fd, int pipe_fd) {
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
    // No handler of the door may run in the child before its dispositions are reset.
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &saved);
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        start_child(candidates, args.data(), stdin_fd, stdout_fd, report[1]);
    }
    int fork_error = errno;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return -256 - fork_error;
    }

    int exec_error = 0;
    ssize_t got;
    do {
        got = read(report[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);

    int result = wait_for(pid);
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
        return exec_error == ENOENT ? -254 : -256 - exec_error;
    }
    return result;
}

}  // namespace parcelon::platform
