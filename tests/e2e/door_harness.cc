/*
 * Starts a program in a child process and plays the caller at the other end of a pseudo-terminal.
 * A session turns the caller's device path and the board directory into child options, forks and
 * execs; a test then alternates sending keys with waiting for text, and ends by waiting for the
 * exit code. Received bytes gather in one buffer, and a search position moves forward with each
 * match. The directory and the line must outlive the session, which keeps a reference to the line.
 * Setup errors in the parent throw, while those the child checks for become exit codes 125 to 127.
 */
#include "e2e/door_harness.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace parcelon::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno, so nothing that may change it can come between the failed call and this one.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Clamped at zero because poll() takes a negative timeout as "wait for ever". Fractions are cut
// off: 0.9 ms left gives 0.
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Setting -1 makes a second call harmless; otherwise it could close an unrelated descriptor that
// had since been given the same number.
void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Raw mode: bytes pass both ways unchanged, as on a board's modem line.
void make_raw(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        fail("tcgetattr");
    }
    // Without this the terminal layer would echo the caller's keys, turn CR into NL and hold input
    // back until a line ended.
    cfmakeraw(&settings);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        fail("tcsetattr");
    }
}

// The test's environment with `overrides` put in; built before fork, since the child may only
// make async-signal-safe calls.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        bool replaced = false;
        for (const auto& [name, value] : overrides) {
            // The '=' must follow the name directly: an override of TERM drops "TERM=xterm" but
            // keeps "TERMINFO=/x", whose character 4 is 'I'. The strict size test keeps that index
            // inside the text.
            if (text.size() > name.size() && text.substr(0, name.size()) == name &&
                text[name.size()] == '=') {
                replaced = true;
            }
        }
        if (!replaced) {
            result.emplace_back(text);
        }
    }
    for (const auto& [name, value] : overrides) {
        result.push_back(name + "=" + value);
    }
    return result;
}

// The result points into `texts`, which must stay alive and unchanged until execve() has used it.
// The closing null is how execve() finds the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            fail("write");
        }
        // write() may take only part of the bytes; the next pass sends the rest.
        bytes.remove_prefix(static_cast<size_t>(wrote));
    }
}

// Runs in the child between fork() and exec: async-signal-safe calls only. Takes the
// capabilities that let root pass by file permissions out of every set, the bounding set
// included, so that neither this process nor the program it runs has them. False when that
// is not allowed.
bool drop_permission_override() {
    if (geteuid() != 0) {
        return true;
    }
    constexpr int kOverrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};
    for (int cap : kOverrides) {
        // When root calls execve(), the kernel refills the permitted set from the bounding set, so
        // clearing only the process's own sets would hand the capabilities back to the new
        // program. This comes before capset() below.
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) {
            return false;
        }
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // The current sets are read first so that capset() changes two bits and leaves the other
    // capabilities as they were.
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    for (int cap : kOverrides) {
        // Each array element holds 32 capabilities. CAP_DAC_OVERRIDE is 1, so it is mask 0x2 in
        // data[0].
        const uint32_t bit = 1u << (cap % 32);
        data[cap / 32].effective &= ~bit;
        data[cap / 32].permitted &= ~bit;
        data[cap / 32].inheritable &= ~bit;
    }
    if (syscall(SYS_capset, &header, data) != 0) {
        return false;
    }
    return prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) == 0;
}

}  // namespace

bool permissions_can_bind() {
    if (geteuid() != 0) {
        return true;
    }
    // The probe forks once per test process; later calls reuse the answer.
    static const bool binds = [] {
        // A file nobody may read: the probe child must be refused it.
        const char* base = std::getenv("TMPDIR");
        std::string path = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                           "/parcelon-probe-XXXXXX";
        const int fd = mkstemp(path.data());
        if (fd < 0) {
            return false;
        }
        fchmod(fd, 0);
        ::close(fd);
        const pid_t pid = fork();
        if (pid == 0) {
            if (!drop_permission_override()) {
                _exit(2);
            }
            const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            // Only a refusal with EACCES gives 0. An open that succeeds, or fails for another
            // reason, gives 1, and capabilities that could not be dropped give 2.
            _exit(probe < 0 && errno == EACCES ? 0 : 1);
        }
        int status = 0;
        while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        unlink(path.c_str());
        // The pid test matters: after a failed fork `status` is still 0, which would read as a
        // clean exit.
        return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return binds;
}

BoardDir::BoardDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/parcelon-e2e-XXXXXX";
    // mkdtemp() replaces the X's in place, so `pattern` holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        fail("mkdtemp " + pattern);
    }
    path_ = pattern;
}

BoardDir::~BoardDir() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::filesystem::remove_all(path_, ignored);
}

std::string BoardDir::file(std::string_view name) const {
    return path_ + "/" + std::string(name);
}

void BoardDir::write(std::string_view name, std::string_view bytes) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        fail("write " + file(name));
    }
}

std::string BoardDir::read(std::string_view name) const {
    std::ifstream in(file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string rbbs_drop_file(const RbbsCaller& caller) {
    // Position alone tells the fields apart, so adding or removing a line shifts the meaning of
    // those after it.
    const std::string lines[] = {
        "HARNESS BBS",      // 1 board name
        "SYSTEM",           // 2 sysop's first name
        "OPERATOR",         // 3 sysop's last name
        caller.port,        // 4 port
        caller.speed,       // 5 speed and line format
        "0",                // 6 networked
        caller.first_name,  // 7
        caller.last_name,   // 8
        "SPRINGFIELD",      // 9 city
        caller.graphics,    // 10
        "10",               // 11 security level
        caller.minutes,     // 12
        "-1",               // 13 FOSSIL
    };
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

CallerLine::CallerLine() {
    // O_CLOEXEC keeps the master out of the child; a copy there would keep the line up after
    // hang_up(). O_NOCTTY stops the pair from becoming the test's own controlling terminal.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        fail("posix_openpt");
    }
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) {
        fail("ptsname_r");
    }
    device_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        fail("open " + device_);
    }
    make_raw(slave_);
}

CallerLine::~CallerLine() {
    hang_up();
}

void CallerLine::set_size(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (ioctl(master_, TIOCSWINSZ, &size) != 0) {
        fail("TIOCSWINSZ");
    }
}

void CallerLine::send(std::string_view keys) {
    write_all(master_, keys);
}

bool CallerLine::read_some(milliseconds timeout) {
    if (!open()) {
        return false;
    }
    pollfd ready{master_, POLLIN, 0};
    int result = poll(&ready, 1, static_cast<int>(timeout.count()));
    // A timeout and an interrupted poll() look the same here; wait_for() and collect_for() check
    // their own deadline and try again.
    if (result <= 0) {
        return false;
    }
    char bytes[4096];
    ssize_t got = ::read(master_, bytes, sizeof bytes);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return false;
    }
    if (got <= 0) {
        ended_ = true;  // nothing more will come; waiting on would only spin
        return false;
    }
    received_.append(bytes, static_cast<size_t>(got));
    return true;
}

bool CallerLine::wait_for(std::string_view text, milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // The buffer is searched before any reading, so text that came with an earlier read
        // matches at once, and text split over two reads is still found. With "abcMENU>" received,
        // waiting for "MENU" matches at 3 and moves search_from_ to 7, leaving ">" unmatched.
        size_t at = received_.find(text, search_from_);
        if (at != std::string::npos) {
            search_from_ = at + text.size();
            return true;
        }
        int left = remaining_ms(deadline);
        if (left == 0 || !open()) {
            return false;
        }
        read_some(milliseconds(left));
    }
}

void CallerLine::collect_for(milliseconds period) {
    auto deadline = Clock::now() + period;
    for (int left = remaining_ms(deadline); left > 0 && open(); left = remaining_ms(deadline)) {
        // search_from_ stays where it is, so what arrives here still shows in unmatched().
        read_some(milliseconds(left));
    }
}

bool CallerLine::collect_ready() {
    while (read_some(milliseconds(0))) {
    }
    return open();
}

void CallerLine::hang_up() {
    // received_ is kept, so a test can still look at what came before the hang-up.
    close_fd(master_);
    close_fd(slave_);
}

DoorProcess::DoorProcess(const Options& options) {
    // A copy, because execve() wants pointers to modifiable characters and the options are const.
    std::vector<std::string> argv = options.argv;
    std::vector<char*> argv_pointers = pointers(argv);
    std::vector<std::string> env = child_environment(options.env);
    std::vector<char*> env_pointers = pointers(env);
    const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();

    pid_ = fork();
    if (pid_ < 0) {
        fail("fork");
    }
    if (pid_ == 0) {
        // A session of its own: no controlling terminal unless one is handed over here.
        setsid();
        if (options.terminal_fd >= 0) {
            // Only a session leader without a controlling terminal can take one, so this must
            // follow setsid().
            ioctl(options.terminal_fd, TIOCSCTTY, 0);
            for (int fd = 0; fd <= 2; ++fd) {
                dup2(options.terminal_fd, fd);
            }
        } else {
            // The copies dup2() makes stay open across exec, while this descriptor closes.
            // Standard error is left as the test has it.
            int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            dup2(options.stdin_fd >= 0 ? options.stdin_fd : null_fd, 0);
            dup2(options.stdout_fd >= 0 ? options.stdout_fd : null_fd, 1);
        }
        for (const auto& [here, there] : options.inherit) {
            // dup2() onto the same number does nothing and would leave close-on-exec set, so the
            // flag is cleared directly. Pairs are applied in order: with {5,3} then {3,4}, number
            // 4 gets a copy of 5, not of the old 3.
            if (here == there ? fcntl(here, F_SETFD, 0) != 0 : dup2(here, there) != there) {
                _exit(126);
            }
        }
        if (cwd != nullptr && chdir(cwd) != 0) {
            _exit(126);
        }
        if (options.file_size_limit > 0) {
            rlimit limit{};
            // Read first to keep the hard limit; only the soft limit changes.
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(options.file_size_limit);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                _exit(125);
            }
        }
        // Dropped last, so the chdir() above still runs with root's rights.
        if (options.permissions_bind && !drop_permission_override()) {
            _exit(125);
        }
        execve(argv_pointers[0], argv_pointers.data(), env_pointers.data());
        static constexpr char kMessage[] = "door harness: exec failed\n";
        ssize_t ignored = ::write(2, kMessage, sizeof kMessage - 1);
        (void)ignored;
        // _exit() skips the exit handlers and stdio buffers copied from the test process, which
        // would otherwise run or be written twice.
        _exit(127);
    }
    // This descriptor becomes readable when the child exits, which lets wait_exit() poll for the
    // exit and the caller's line together.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ < 0) {
        int error = errno;
        // A constructor that throws gets no destructor call, so the child must be ended here.
        // errno is saved because kill() may change it before fail() reads it.
        kill();
        errno = error;
        fail("pidfd_open");
    }
}

DoorProcess::~DoorProcess() {
    kill();
    close_fd(pidfd_);
}

bool DoorProcess::reap() {
    // A child can be waited for only once, so the first result is kept and reused.
    if (status_) {
        return true;
    }
    int status = 0;
    pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got != pid_) {
        return false;
    }
    // An exit code of 3 stays 3; death by SIGKILL, signal 9, gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

std::optional<int> DoorProcess::wait_exit(milliseconds timeout, CallerLine* line) {
    auto deadline = Clock::now() + timeout;
    while (!reap()) {
        int left = remaining_ms(deadline);
        if (left == 0) {
            return std::nullopt;
        }
        // poll() skips an entry whose descriptor is -1, so without an open line only the exit is
        // watched.
        pollfd fds[2] = {{pidfd_, POLLIN, 0}, {-1, POLLIN, 0}};
        if (line != nullptr && line->open()) {
            fds[1].fd = line->master_fd();
        }
        if (poll(fds, 2, left) > 0 && fds[1].revents != 0 && !line->collect_ready()) {
            // An ended line would make each poll() return at once, so it is no longer watched.
            line = nullptr;
        }
    }
    if (line != nullptr) {
        // Picks up what the door wrote between the last poll() and its exit.
        line->collect_ready();
    }
    return status_;
}

void DoorProcess::kill() {
    // Reaping first keeps the real code of a child that has already exited. The pid test matters
    // too, since kill() with -1 signals every process it may.
    if (pid_ <= 0 || reap()) {
        return;
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = 128 + SIGKILL;
}

std::string door_binary() {
    return PARCELON_BINARY;
}

DoorSession::DoorSession(const BoardDir& board, CallerLine& caller_line,
                         std::vector<std::string> args,
                         std::vector<std::pair<std::string, std::string>> env)
    : line(caller_line), door([&] {
          // The options are built inside the initialiser because the child starts as soon as
          // `door` is constructed.
          DoorProcess::Options options;
          options.argv.push_back(door_binary());
          options.argv.insert(options.argv.end(), args.begin(), args.end());
          options.cwd = board.path();
          options.env = std::move(env);
          options.env.emplace_back("PARCELON_COM1", caller_line.device());
          // The harness's caller answers no character set probe, unless a test says otherwise.
          if (std::none_of(options.env.begin(), options.env.end(),
                           [](const auto& entry) { return entry.first == "PARCELON_CHARSET"; })) {
              options.env.emplace_back("PARCELON_CHARSET", "cp437");
          }
          return options;
      }()) {}

ProgramResult run_program(const std::vector<std::string>& argv, milliseconds timeout) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    ProgramResult result;
    {
        DoorProcess::Options options;
        options.argv = argv;
        options.stdout_fd = fds[1];
        DoorProcess child(options);
        // The child has its own copy by now. Were this one left open, read() below would never see
        // the end of the output.
        close_fd(fds[1]);
        auto deadline = Clock::now() + timeout;
        for (;;) {
            int left = remaining_ms(deadline);
            pollfd ready{fds[0], POLLIN, 0};
            if (left == 0 || poll(&ready, 1, left) <= 0) {
                break;
            }
            char bytes[4096];
            ssize_t got = ::read(fds[0], bytes, sizeof bytes);
            if (got <= 0) {
                break;  // every writer has gone
            }
            result.output.append(bytes, static_cast<size_t>(got));
        }
        // Uses what is left of the same deadline. With 0 ms left an exited child is still
        // reported; otherwise the code stays empty and the destructor kills the program at the end
        // of this block.
        result.exit_code = child.wait_exit(milliseconds(remaining_ms(deadline)));
    }
    close_fd(fds[0]);
    return result;
}

}  // namespace parcelon::e2e
