// PosixChildRunner::run_check: a program that judges a file, with a time limit and its output
// read back.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/clock/posix_signals.h"
#include "platform/process/posix_child.h"
#include "platform/process/posix_process.h"

namespace parcelon::platform {

namespace {

constexpr size_t kKeptOutput = 4096;

// Reads what the pipe holds now; false once it has ended.
bool read_output(int fd, std::string& output) {
    char bytes[4096];
    for (;;) {
        const ssize_t got = read(fd, bytes, sizeof bytes);
        if (got > 0) {
            // With 4000 bytes kept and 200 read, 96 are added; after that the room is 0 and the
            // loop only empties the pipe.
            const size_t room = kKeptOutput - std::min(kKeptOutput, output.size());
            output.append(bytes, std::min(room, static_cast<size_t>(got)));
            continue;
        }
        // EAGAIN means empty for now and needs a non-blocking descriptor; a read of 0 means that
        // no writer is left.
        return got < 0 && (errno == EAGAIN || errno == EINTR);
    }
}

// Waits for the child while reading its output, and stops its group at the deadline or when
// the door is asked to end or hangs up.
void watch(pid_t pid, int output_fd, int limit_seconds, ChildRunner::CheckResult& result) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(limit_seconds);
    const unsigned terminations = termination_signals();
    const unsigned hang_ups = hang_up_signals();
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    GroupStop stop(pid);
    bool open = true;
    while (!has_exited(pid)) {
        int timeout = pidfd >= 0 ? -1 : kChildPollMs;
        // The first cause to stop the program wins: timed_out stays false when a signal came
        // before the deadline. A limit of 0 or less sets no deadline.
        if (stop.signal() == 0) {
            if (termination_signals() != terminations) {
                stop.begin(SIGTERM);
            } else if (hang_up_signals() != hang_ups) {
                stop.begin(SIGHUP);
            } else if (limit_seconds > 0 && Clock::now() >= deadline) {
                result.timed_out = true;
                stop.begin(SIGTERM);
            } else if (limit_seconds > 0) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                timeout = timeout < 0 ? static_cast<int>(left)
                                      : std::min(timeout, static_cast<int>(left));
            }
        }
        if (stop.signal() != 0) {
            // The call itself sends the SIGKILL, so it has to be made on each pass while the
            // program is stopping.
            if (const int due = stop.kill_when_due(); due >= 0 && (timeout < 0 || due < timeout)) {
                timeout = due;
            }
        }
        // poll() skips a negative descriptor. An output that has ended must be taken out this way,
        // or its hang-up would wake every poll at once while the program runs on.
        pollfd fds[3] = {{pidfd, POLLIN, 0}, {open ? output_fd : -1, POLLIN, 0},
                         {signal_wake_fd(), POLLIN, 0}};
        if (poll(fds, 3, timeout) > 0) {
            if (fds[1].revents != 0) {
                open = read_output(output_fd, result.output);
            }
            if (fds[2].revents != 0) {
                drain_signal_wake_fd();
            }
        }
    }
    if (pidfd >= 0) {
        close(pidfd);
    }
    stop.finish();
}

}  // namespace

ChildRunner::CheckResult PosixChildRunner::run_check(const std::vector<std::string>& argv,
                                                     int limit_seconds) {
    CheckResult result;
    if (argv.empty() || argv[0].empty()) {
        result.code = -1;
        return result;
    }
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        // An errno of 24, for example, gives -280.
        result.code = -256 - errno;
        return result;
    }
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ChildSetup setup;
    setup.stdin_fd = nothing;
    setup.stdout_fd = pipe_fds[1];
    setup.stderr_fd = pipe_fds[1];
    // The new session also makes the child leader of a group numbered like its pid, which is the
    // group that GroupStop signals.
    setup.own_session = true;
    const StartedChild child = start_child(argv, setup);
    // While the door held a write end itself, the pipe could never report its end.
    close(pipe_fds[1]);
    if (nothing >= 0) {
        close(nothing);
    }
    // read_output() reads until nothing is left, so a blocking read would keep watch() from seeing
    // the deadline or a signal.
    fcntl(pipe_fds[0], F_SETFL, fcntl(pipe_fds[0], F_GETFL) | O_NONBLOCK);
    if (child.pid < 0) {
        close(pipe_fds[0]);
        result.code = child.failure;
        return result;
    }
    if (!child.exec_failed) {
        watch(child.pid, pipe_fds[0], limit_seconds, result);
    }
    // The child may exit between the last poll and the check that ends the loop. Being
    // non-blocking, this read does not wait for a descendant that still holds the pipe open.
    read_output(pipe_fds[0], result.output);  // what it wrote as it ended
    close(pipe_fds[0]);
    // A child whose exec failed must be reaped too, but its own exit code gives way to the failure
    // code.
    const int code = wait_for(child.pid);
    result.code = child.exec_failed ? child.failure : code;
    return result;
}

}  // namespace parcelon::platform
