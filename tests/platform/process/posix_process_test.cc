#include "platform/process/posix_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/clock/posix_signals.h"
#include "platform/pty_pair.h"
#include "platform/scratch_dir.h"

namespace parcelon::platform {
namespace {

// Reads a pipe until every writer has closed it.
std::string drain(int fd) {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        }
    }
    return text;
}

struct Pipe {
    Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe() {
        close_read();
        close_write();
    }
    int read_end() const { return fds[0]; }
    int write_end() const { return fds[1]; }
    void close_read() {
        if (fds[0] >= 0) {
            close(fds[0]);
            fds[0] = -1;
        }
    }
    void close_write() {
        if (fds[1] >= 0) {
            close(fds[1]);
            fds[1] = -1;
        }
    }
    int fds[2] = {-1, -1};
};

// Runs argv with its standard output captured.
std::string output_of(const std::vector<std::string>& argv, int stdin_fd = -1,
                      int* result = nullptr) {
    Pipe out;
    PosixChildRunner runner;
    int code = runner.run(argv, stdin_fd, out.write_end());
    out.close_write();
    if (result != nullptr) {
        *result = code;
    }
    return drain(out.read_end());
}

TEST(PosixChildRunner, ExitCodesAndStartFailures) {
    // A directory of its own: a name shared in /tmp would be removed under this test by
    // another run of it at the same time.
    const testing::ScratchDir dir("runner");
    const std::string not_executable = (dir.path() / "not-executable").string();
    std::ofstream(not_executable) << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(
        not_executable, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    setenv("PARCELON_RUNNER_TEST", "inherited", 1);
    struct Case {
        std::vector<std::string> argv;
        int expected;
    };
    const Case cases[] = {
        {{"/bin/true"}, 0},
        {{"/bin/false"}, 1},
        {{"sh", "-c", "exit 3"}, 3},  // found on PATH
        {{"sh", "-c", "exit 255"}, 255},
        {{"sh", "-c", "test \"$1\" = 'a b;c'", "sh", "a b;c"}, 0},  // no shell between
        {{"sh", "-c", "test \"$PARCELON_RUNNER_TEST\" = inherited"}, 0},
        {{"sh", "-c", "kill -9 $$"}, 128 + SIGKILL},
        {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
        {{"/nonexistent/program"}, -254},
        {{"parcelon-no-such-program"}, -254},
        {{not_executable}, -256 - EACCES},
        {{"/tmp"}, -256 - EACCES},
        {{}, -1},
        {{""}, -1},
    };
    PosixChildRunner runner;
    for (const Case& c : cases) {
        std::string shown = c.argv.empty() ? "(none)" : c.argv.back();
        EXPECT_EQ(runner.run(c.argv, -1, -1), c.expected) << shown;
    }
}

TEST(PosixChildRunner, DescriptorsBecomeStandardInputAndOutput) {
    EXPECT_EQ(output_of({"sh", "-c", "echo hello"}), "hello\n");

    Pipe in;
    ASSERT_EQ(write(in.write_end(), "abc", 3), 3);
    in.close_write();
    int result = -1;
    EXPECT_EQ(output_of({"cat"}, in.read_end(), &result), "abc");
    EXPECT_EQ(result, 0);
}

TEST(PosixChildRunner, OneDescriptorForBothDirections) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(write(pair[1], "ping\n", 5), 5);
    PosixChildRunner runner;
    EXPECT_EQ(runner.run({"sh", "-c", "read x; echo got $x"}, pair[0], pair[0]), 0);
    shutdown(pair[0], SHUT_WR);
    close(pair[0]);
    EXPECT_EQ(drain(pair[1]), "got ping\n");
    close(pair[1]);
}

TEST(PosixChildRunner, OutputDescriptorThatIsTheDoorsStandardInput) {
    // Standard output onto what is fd 0 in the door while standard input comes from elsewhere:
    // the two must not be mixed up while they are moved into place.
    Pipe in;
    Pipe out;
    ASSERT_EQ(write(in.write_end(), "xyz", 3), 3);
    in.close_write();
    int saved_stdin = dup(0);
    ASSERT_GE(saved_stdin, 0);
    ASSERT_EQ(dup2(out.write_end(), 0), 0);
    PosixChildRunner runner;
    int result = runner.run({"cat"}, in.read_end(), 0);
    dup2(saved_stdin, 0);
    close(saved_stdin);
    out.close_write();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(drain(out.read_end()), "xyz");
}

TEST(PosixChildRunner, ChildSeesBlockingDescriptorsAndTheFlagsComeBack) {
    Pipe in;
    ASSERT_EQ(fcntl(in.read_end(), F_SETFL, O_NONBLOCK), 0);
    // The flags line of the child's own fd 0, in octal.
    std::string info = output_of({"grep", "^flags", "/proc/self/fdinfo/0"}, in.read_end());
    ASSERT_FALSE(info.empty());
    long flags = std::strtol(info.c_str() + info.find_first_of("0123456789"), nullptr, 8);
    EXPECT_EQ(flags & O_NONBLOCK, 0) << info;
    EXPECT_NE(fcntl(in.read_end(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(PosixChildRunner, ChildStartsWithDefaultSignalsAndEmptyMask) {
    struct sigaction ignore {};
    struct sigaction previous_pipe {};
    struct sigaction previous_usr1 {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous_pipe);
    sigaction(SIGUSR1, &ignore, &previous_usr1);
    sigset_t blocked;
    sigset_t saved;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGCHLD);
    sigprocmask(SIG_BLOCK, &blocked, &saved);

    std::string status = output_of({"grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"});

    sigprocmask(SIG_SETMASK, &saved, nullptr);
    sigaction(SIGPIPE, &previous_pipe, nullptr);
    sigaction(SIGUSR1, &previous_usr1, nullptr);
    EXPECT_EQ(status, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

// Runs argv while another thread does `meanwhile` after 200 ms; the exit code and how long the
// run took.
struct TimedRun {
    int code;
    int64_t took_ms;
};
template <typename Action>
TimedRun run_while(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd,
                   Action meanwhile) {
    PosixChildRunner runner;
    std::thread other([&] {
        testing::pause_ms(200);
        meanwhile();
    });
    int64_t start = testing::now_ms();
    int code = runner.run(argv, stdin_fd, stdout_fd);
    int64_t took = testing::now_ms() - start;
    other.join();
    return {code, took};
}

// The door's own process is asked to end: the program and the one it waits for are stopped.
TEST(PosixChildRunner, TerminationRequestStopsTheProgramsGroup) {
    ASSERT_EQ(install_signal_handlers(), 0);
    Pipe out;
    TimedRun run = run_while({"sh", "-c", "sleep 30 & echo $!; wait"}, -1, out.write_end(),
                             [] { kill(getpid(), SIGTERM); });
    out.close_write();
    EXPECT_EQ(run.code, 128 + SIGTERM);
    EXPECT_LT(run.took_ms, 1500);
    const pid_t sleeper = static_cast<pid_t>(std::atol(drain(out.read_end()).c_str()));
    ASSERT_GT(sleeper, 0);
    // Gone already, or ending: a pidfd turns readable once the process has exited.
    int watch = static_cast<int>(syscall(SYS_pidfd_open, sleeper, 0));
    if (watch < 0) {
        EXPECT_EQ(errno, ESRCH);
    } else {
        pollfd ended{watch, POLLIN, 0};
        EXPECT_EQ(poll(&ended, 1, 1000), 1);
        if (ended.revents == 0) {
            syscall(SYS_pidfd_send_signal, watch, SIGKILL, nullptr, 0);
        }
        close(watch);
    }
}

TEST(PosixChildRunner, ProgramIgnoringTheRequestIsKilledAfterTheGrace) {
    ASSERT_EQ(install_signal_handlers(), 0);
    TimedRun run = run_while({"sh", "-c", "trap '' TERM HUP; sleep 30"}, -1, -1,
                             [] { kill(getpid(), SIGTERM); });
    EXPECT_EQ(run.code, 128 + SIGKILL);
    EXPECT_GE(run.took_ms, 2000);
    EXPECT_LT(run.took_ms, 4000);
}

// The caller's side of a terminal line closes while the program waits for something else, or
// has closed already when it starts (as when the caller hangs up the moment it has begun).
TEST(PosixChildRunner, LineHangUpStopsTheProgram) {
    for (const bool before_start : {false, true}) {
        SCOPED_TRACE(before_start ? "hung up before the start" : "hung up while it runs");
        testing::PtyPair pty;
        ASSERT_TRUE(pty.ok());
        ASSERT_GE(pty.slave(), 0);
        if (before_start) {
            pty.close_master();
        }
        TimedRun run =
            run_while({"sleep", "30"}, pty.slave(), pty.slave(), [&] { pty.close_master(); });
        EXPECT_EQ(run.code, 128 + SIGHUP);
        EXPECT_LT(run.took_ms, 1500);
    }
}

// Input fed through a pipe that has already ended is no hang-up: the program reads it all.
TEST(PosixChildRunner, EndedPipeInputIsNoHangUp) {
    Pipe in;
    ASSERT_EQ(write(in.write_end(), "fed\n", 4), 4);
    in.close_write();
    int code = -1;
    EXPECT_EQ(output_of({"sh", "-c", "sleep 0.3; cat"}, in.read_end(), &code), "fed\n");
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace parcelon::platform
