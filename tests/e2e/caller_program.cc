/*
 * Starts a program on a pseudo-terminal of its own and carries bytes both ways between that
 * terminal and a line to the door, while keeping a copy of what the door sent. The constructor
 * spawns the child; finish() then runs the relay until the child exits or the time is up, and
 * hands over to finish_screen(), which goes on reading the door alone until an expected text
 * appears. Both store what they read through record(), whose running byte offsets let arrival_of()
 * tell when a text came in. The deadline set in finish() is shared by both stages.
 */
#include "e2e/caller_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

extern char** environ;

namespace parcelon::e2e {

namespace {

using std::chrono::milliseconds;

// How much of the door's output is kept (see door_output()).
constexpr size_t kKept = 256 * 1024;

// Reads errno, so it has to be called before anything else can change it.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Never negative, since poll() would take a negative timeout as no limit. Fractions are cut off:
// with 0.9 ms left this gives 0, which the loops take as time up.
int remaining_ms(CallerProgram::Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - CallerProgram::Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// One direction of the relay, holding at most one read's worth in flight, as a terminal program
// passes its line on.
class Hop {
  public:
    bool empty() const { return head_ == tail_; }
    // Reads into the empty buffer: the bytes read, 0 when none are there now, -1 once `fd` has
    // ended (end of file, or EIO from a pseudo-terminal master whose other side has closed).
    ssize_t fill(int fd) {
        // Anything still held is dropped here, so the relay fills a hop only when it is empty;
        // finish_screen() only records its bytes and lets the next fill discard them.
        head_ = tail_ = 0;
        for (;;) {
            const ssize_t got = ::read(fd, bytes_, sizeof bytes_);
            if (got > 0) {
                tail_ = static_cast<size_t>(got);
                return got;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
        }
    }
    std::string_view held() const { return std::string_view(bytes_ + head_, tail_ - head_); }
    // Writes as much as `fd` takes now (all of it when `fd` blocks).
    void give(int fd) {
        while (!empty()) {
            const ssize_t wrote = ::write(fd, bytes_ + head_, tail_ - head_);
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            // What was not taken stays held from head_ on, for a later give().
            if (wrote <= 0) {
                return;
            }
            head_ += static_cast<size_t>(wrote);
        }
    }

  private:
    char bytes_[65536];
    size_t head_ = 0;
    size_t tail_ = 0;
};

// The flag belongs to the open file description, so every duplicate of `fd` sees the change; that
// is why finish() puts the line's flags back.
void set_non_blocking(int fd, bool on) {
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

}  // namespace

std::string keep_output_library() {
    return PARCELON_KEEP_OUTPUT;
}

// `argv` needs at least the program's name, which is looked up along PATH. The line stays the
// caller's: the destructor closes pidfd_ but not line_fd_.
CallerProgram::CallerProgram(std::vector<std::string> argv, const std::string& cwd, int line_fd,
                             const std::string& log, LastBytes last_bytes)
    : line_fd_(line_fd), last_bytes_(last_bytes), log_(log) {
    // The pseudo-terminal is raw, as a terminal program leaves its line; the protocol program
    // sets its own mode too.
    master_ = pty_.master_fd();
    const int slave = pty_.device_fd();

    // An inherited LD_PRELOAD is left out, so the child gets either the one library added below or
    // none.
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "LD_PRELOAD=", 11) != 0) {
            env.emplace_back(*entry);
        }
    }
    if (last_bytes_ == LastBytes::kKept) {
        env.push_back("LD_PRELOAD=" + keep_output_library());
    }
    // The pointers lead into the strings of `env`, which must not grow or change from here until
    // the spawn.
    std::vector<char*> env_pointers;
    for (std::string& entry : env) {
        env_pointers.push_back(entry.data());
    }
    env_pointers.push_back(nullptr);
    std::vector<char*> args;
    for (std::string& arg : argv) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);

    // The actions run in the order they are added: with the directory changed first, a relative
    // log path is opened under `cwd`.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_adddup2(&actions, slave, 0);
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own takes the child away from the test's controlling terminal and process
    // group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    started_at_ = Clock::now();
    const int error =
        posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), env_pointers.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp() returns its error instead of setting errno, so it is copied there for fail().
    if (error != 0) {
        pid_ = -1;
        errno = error;
        fail("cannot start " + argv[0]);
    }
    // A pidfd turns readable when the process ends, so one poll() can wait for the exit and for
    // both directions at once.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ < 0) {
        fail("pidfd_open");
    }
}

CallerProgram::~CallerProgram() {
    // Once finish() has collected the exit code the pid may belong to another process, so only an
    // uncollected child is killed and reaped.
    if (pid_ > 0 && !code_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (pidfd_ >= 0) {
        ::close(pidfd_);
    }
}

void CallerProgram::record(std::string_view bytes) {
    if (!bytes.empty()) {
        door_output_.append(bytes);
        // Each entry pairs the offset just past this read, counted from the first byte ever
        // received, with its time; dropped_ keeps offsets valid after trimming.
        arrivals_.emplace_back(dropped_ + door_output_.size(), Clock::now());
        // Trimming waits for twice kKept, so that not every read moves the buffer: at 524,289
        // bytes, 262,145 go and 262,144 stay.
        if (door_output_.size() > 2 * kKept) {
            const size_t drop = door_output_.size() - kKept;
            door_output_.erase(0, drop);
            dropped_ += drop;
        }
    }
}

std::optional<int> CallerProgram::finish(milliseconds timeout, std::string_view next_screen) {
    const auto deadline = Clock::now() + timeout;
    const int line_flags = fcntl(line_fd_, F_GETFL);
    set_non_blocking(line_fd_, true);
    set_non_blocking(master_, true);
    auto to_program = std::make_unique<Hop>();
    auto to_door = std::make_unique<Hop>();
    bool program_side_open = true;
    // With LastBytes::kLost: whether output of the program is held, and since when.
    bool holding = false;
    Clock::time_point held_since{};
    while (!code_) {
        int left = remaining_ms(deadline);
        if (left == 0) {
            break;
        }
        if (holding) {
            left = std::min(left, remaining_ms(held_since + kLag));
        }
        // A side is read only when the hop it feeds is empty, so a slow receiver holds back the
        // sender instead of filling memory.
        const short line_events =
            (to_program->empty() ? POLLIN : 0) | (to_door->empty() || holding ? 0 : POLLOUT);
        const short program_events = (to_door->empty() && program_side_open ? POLLIN : 0) |
                                     (to_program->empty() ? 0 : POLLOUT);
        // poll() skips a negative descriptor. Asking for no events would not do, as a hang-up is
        // reported anyway and the loop would spin.
        pollfd fds[3] = {
            {pidfd_, POLLIN, 0},
            {line_events != 0 ? line_fd_ : -1, line_events, 0},
            {program_events != 0 ? master_ : -1, program_events, 0},
        };
        if (poll(fds, 3, left) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[0].revents != 0) {
            int status = 0;
            if (waitpid(pid_, &status, 0) == pid_) {
                ended_at_ = Clock::now();
                // A death by signal is told as a shell does: SIGKILL, 9, gives 137.
                code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            break;
        }
        // Each way, reads are passed on until there is nothing more or the other side takes
        // no more just now.
        while (to_program->empty() && to_program->fill(line_fd_) > 0) {
            // Recorded before give(), which moves past the bytes it writes.
            record(to_program->held());
            to_program->give(master_);
        }
        if (holding && Clock::now() >= held_since + kLag) {
            holding = false;
        }
        while (!holding && to_door->empty() && program_side_open) {
            program_side_open = to_door->fill(master_) >= 0;
            if (to_door->empty()) {
                break;
            }
            // Each read waits kLag before it goes on. If the program exits meanwhile, the loop
            // ends with the bytes still held, and they never reach the door.
            if (last_bytes_ == LastBytes::kLost) {
                holding = true;
                held_since = Clock::now();
                break;
            }
            to_door->give(line_fd_);
        }
        if (!holding) {
            to_door->give(line_fd_);
        }
        to_program->give(master_);
    }
    // What the program wrote in its last moment is lost with LastBytes::kLost.
    if (last_bytes_ == LastBytes::kLost) {
        fcntl(line_fd_, F_SETFL, line_flags);
        return finish_screen(deadline, next_screen);
    }
    // What the program wrote before it ended still goes to the door.
    set_non_blocking(line_fd_, false);
    to_door->give(line_fd_);
    while (program_side_open && to_door->fill(master_) > 0) {
        to_door->give(line_fd_);
    }
    fcntl(line_fd_, F_SETFL, line_flags);
    return finish_screen(deadline, next_screen);
}

std::optional<int> CallerProgram::finish_screen(Clock::time_point deadline,
                                                std::string_view next_screen) {
    const int line_flags = fcntl(line_fd_, F_GETFL);
    set_non_blocking(line_fd_, true);
    auto from_door = std::make_unique<Hop>();
    // Without an exit code, after a timeout, nothing is read. The search covers all the output
    // kept, so a screen that came during the relay counts too. The result is the exit code whether
    // or not the screen came.
    while (code_ && door_output_.find(next_screen) == std::string::npos) {
        pollfd ready{line_fd_, POLLIN, 0};
        const int left = remaining_ms(deadline);
        if (left == 0 || poll(&ready, 1, left) <= 0 || from_door->fill(line_fd_) < 0) {
            break;
        }
        record(from_door->held());
    }
    fcntl(line_fd_, F_SETFL, line_flags);
    return code_;
}

std::optional<CallerProgram::Clock::time_point> CallerProgram::arrival_of(
    std::string_view text) const {
    const size_t at = door_output_.find(text);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    // The first read reaching this offset brought the last byte of `text`: with 1,000 bytes
    // dropped, a match at 20 and 5 characters, that is the first entry at 1,025 or more.
    const size_t end = dropped_ + at + text.size();
    const auto read = std::find_if(arrivals_.begin(), arrivals_.end(),
                                   [end](const auto& arrival) { return arrival.first >= end; });
    if (read == arrivals_.end()) {
        return std::nullopt;
    }
    return read->second;
}

}  // namespace parcelon::e2e
