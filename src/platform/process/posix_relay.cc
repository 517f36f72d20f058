#include "platform/process/posix_relay.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>

#include "platform/clock/posix_signals.h"
#include "platform/process/posix_child.h"
#include "platform/process/transfer_ending.h"

namespace parcelon::platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One buffer each way holds at most this much.
constexpr size_t kChunk = 64 * 1024;
// Reads and writes per direction before the relay looks at the clock and the signals again.
constexpr int kRoundsPerPass = 8;
// How often progress is told while bytes move, and while none do.
constexpr milliseconds kBusyReport{250};
constexpr milliseconds kIdleReport{1'000};
// Line::send() waits until the line has taken what it was given, so the program's output goes
// to the line in pieces it takes in about this long: a slow modem line holds the relay only that
// long between two looks at the clock, a fast one gets large pieces.
constexpr std::chrono::microseconds kPieceTime{100'000};
constexpr size_t kSmallestPiece = 256;
// A pseudo-terminal takes writes larger than this markedly slower (half the rate at 32 KiB).
constexpr size_t kLargestPiece = 16 * 1024;
constexpr size_t kFirstPiece = 4 * 1024;
// After the program: the caller's leftovers are read away until the line has been quiet this
// long, for at most kDrainLimit in all.
constexpr milliseconds kDrainQuiet{300};
constexpr milliseconds kDrainLimit{1'000};
// What the program wrote before it ended is read up to this much; a program it left behind
// that goes on writing cannot hold the door.
constexpr size_t kFinalLimit = 1024 * 1024;
// A protocol program or a caller's program that waits in vain for the other side repeats its
// last frame or its NAK every few seconds (lrzsz: every 10 s); a transfer that goes on never
// leaves a side silent this long. Such repeats keep no stalled transfer alive.
constexpr milliseconds kRepeatGap{5'000};
// How often the relay looks without something to wait on.
constexpr milliseconds kPollFallback{100};

int ms_until(Clock::time_point when) {
    const auto left = std::chrono::duration_cast<milliseconds>(when - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) + 1 : 0;
}

// The smaller of two poll timeouts, where -1 means none.
int sooner(int a, int b) {
    if (a < 0) {
        return b;
    }
    return b < 0 ? a : std::min(a, b);
}

// Bytes on their way in one direction: [head, tail) of the buffer is still to be written.
struct Hop {
    char bytes[kChunk];
    size_t head = 0;
    size_t tail = 0;

    bool empty() const { return head == tail; }
    size_t room() const { return kChunk - tail; }
};

class Relay {
  public:
    Relay(pid_t pid, int program_fd, int error_fd, Line& line, const RelayOptions& options,
          RelayObserver& observer, CpuHold& hold, unsigned terminations_at_start, unsigned hang_ups_at_start)
        : pid_(pid),
          program_fd_(program_fd),
          error_fd_(error_fd),
          line_(line),
          options_(options),
          observer_(observer),
          hold_(hold),
          terminations_at_start_(terminations_at_start),
          hang_ups_at_start_(hang_ups_at_start),
          stop_(pid),
          ending_(options.protocol, options.direction) {}

    RelayEnd run() {
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        for (;;) {
            // After the moves: a hang-up is often found by the read that finds no more bytes.
            move();
            watch();
            supply_ending();
            report(false);
            // The program's session is its process id: it was started in a session of its own.
            hold_.release_if_busy(pid_);
            if (wait(pidfd)) {
                break;
            }
        }
        if (pidfd >= 0) {
            close(pidfd);
        }
        deliver_rest();
        stop_.finish();
        if (!hung_up() && stop_.signal() != SIGHUP && !terminating()) {
            drain();
        }
        report(true);
        return {stop_.signal(), stalled_, stop_reason_};
    }

  private:
    bool hung_up() const { return line_.carrier_lost() || hang_up_signals() != hang_ups_at_start_; }
    bool terminating() const { return termination_signals() != terminations_at_start_; }

    // Ends the program when the door is asked to end, the caller has gone, or nothing has
    // moved for the stall time.
    void watch() {
        if (stop_.signal() != 0) {
            stop_.kill_when_due();
            return;
        }
        if (terminating()) {
            stop_.begin(SIGTERM);
        } else if (hung_up()) {
            stop_.begin(SIGHUP);
            // The program also finds its connection ended, so it need not wait out a retry.
            shutdown(program_fd_, SHUT_RDWR);
        } else if (options_.stall_seconds > 0 && Clock::now() >= stall_due()) {
            stalled_ = true;
            stop_.begin(SIGTERM);
        } else {
            consult_stop_checks();
        }
    }

    // Asks the stop checks whether the transfer may go on; true when one stops it now.
    bool consult_stop_checks() {
        if (stop_.signal() != 0 || options_.stop_checks.empty()) {
            return false;
        }
        counts_.elapsed_ms =
            std::chrono::duration_cast<milliseconds>(Clock::now() - started_).count();
        for (const StopCheck& check : options_.stop_checks) {
            std::string reason = check(counts_);
            if (!reason.empty()) {
                stop_reason_ = std::move(reason);
                stop_.begin(SIGTERM);
                return true;
            }
        }
        return false;
    }

    // Hands the program the closing bytes the caller's program lost, once they are due (see
    // TransferEnding), in the caller's place.
    void supply_ending() {
        if (stop_.signal() != 0 || !to_program_.empty() || program_closed_) {
            return;
        }
        const std::string ending = ending_.take_supply(Clock::now());
        if (ending.empty()) {
            return;
        }
        ending.copy(to_program_.bytes, ending.size());
        to_program_.head = 0;
        to_program_.tail = ending.size();
        give_to_program();
    }

    void moved() {
        last_moved_ = Clock::now();
        moved_since_report_ = true;
    }

    // When the transfer counts as stalled: one side has sent nothing for the stall time while
    // the other has at most repeated itself (nothing from it for kRepeatGap, or half the stall
    // time when that is shorter). Both silent is a stall after the stall time.
    Clock::time_point stall_due() const {
        const auto stall =
            std::chrono::duration_cast<milliseconds>(std::chrono::seconds(options_.stall_seconds));
        const auto repeats = std::min(kRepeatGap, stall / 2);
        const auto caller_gone = std::max(last_from_caller_ + stall, last_to_caller_ + repeats);
        const auto program_gone = std::max(last_to_caller_ + stall, last_from_caller_ + repeats);
        return std::min(caller_gone, program_gone);
    }

    // One pass of non-blocking moves in each direction.
    void move() {
        pass_started_ = Clock::now();
        for (int round = 0; round < kRoundsPerPass; ++round) {
            if (to_program_.empty() && !take_from_line()) {
                break;
            }
            if (!give_to_program() || consult_stop_checks()) {
                break;
            }
        }
        for (int round = 0; round < kRoundsPerPass && Clock::now() < next_report_; ++round) {
            if (to_line_.empty() && !take_from_program()) {
                break;
            }
            give_to_line();
            if (consult_stop_checks()) {
                break;
            }
        }
        if (errors_ready_ || last_moved_ >= pass_started_) {
            take_errors();
        }
    }

    // Fills the buffer towards the program from the line. False when nothing came.
    bool take_from_line() {
        if (!line_ready_ || program_closed_ || hung_up()) {
            return false;
        }
        to_program_.head = to_program_.tail = 0;
        // A receive() that leaves room has taken all that had arrived, unless the line still
        // holds some itself (one read of the device at a time): the next bytes wake the poll.
        while (to_program_.room() > 0) {
            const size_t room = to_program_.room();
            const size_t got = line_.receive(to_program_.bytes + to_program_.tail, room);
            to_program_.tail += got;
            if (got < room && !line_.has_buffered()) {
                line_ready_ = false;
                break;
            }
        }
        counts_.from_caller += to_program_.tail;
        if (!to_program_.empty()) {
            moved();
            last_from_caller_ = last_moved_;
            ending_.from_caller(std::string_view(to_program_.bytes, to_program_.tail), last_moved_);
        }
        return !to_program_.empty();
    }

    // Writes what the buffer holds to the program. False when some is left (the program
    // takes no more just now).
    bool give_to_program() {
        if (held()) {
            return false;
        }
        const bool handed = !to_program_.empty();
        while (!to_program_.empty()) {
            const ssize_t wrote =
                ::send(program_fd_, to_program_.bytes + to_program_.head,
                       to_program_.tail - to_program_.head, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (wrote > 0) {
                to_program_.head += static_cast<size_t>(wrote);
                continue;
            }
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return false;
            }
            // The program has closed its input: what it will not read is dropped.
            program_closed_ = true;
            to_program_.head = to_program_.tail;
        }
        // On a held CPU the program, which waits for these bytes, runs now, and its answer (a
        // stop-and-wait program's next block or ACK) is read in this pass instead of after a
        // wait of the door's that it would have to wake.
        if (handed && hold_.held()) {
            hold_.give_way();
            program_ready_ = true;
        }
        return true;
    }

    // Whether the caller's bytes in hand wait a moment before they go to the program (see
    // TransferEnding::hold_until).
    bool held() const {
        return !to_program_.empty() && ending_.hold_until() != Clock::time_point::min() &&
               Clock::now() < ending_.hold_until();
    }

    // Fills the buffer towards the line from the program. False when nothing came.
    bool take_from_program() {
        if (program_eof_ || !program_ready_) {
            return false;
        }
        to_line_.head = to_line_.tail = 0;
        const ssize_t got = read(program_fd_, to_line_.bytes, kChunk);
        if (got > 0) {
            to_line_.tail = static_cast<size_t>(got);
            // A read that leaves room has taken all the program had written: the next bytes
            // wake the poll.
            program_ready_ = to_line_.tail == kChunk;
            return true;
        }
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            program_eof_ = true;
        }
        program_ready_ = false;
        return false;
    }

    // Sends the caller one piece of what the buffer holds. send() waits as the line's flow
    // control requires; the line keeps taking the caller's bytes in meanwhile, so they may wait
    // in the line now.
    // The frame watcher sees each piece once it is on its way, so that the caller waits for
    // nothing.
    void give_to_line() {
        const size_t piece = std::min(piece_, to_line_.tail - to_line_.head);
        const std::string_view bytes(to_line_.bytes + to_line_.head, piece);
        const auto start = Clock::now();
        line_.send(bytes);
        moved();
        const auto took = last_moved_ - start;
        ending_.from_program(bytes, last_moved_);
        to_line_.head += piece;
        counts_.to_caller += piece;
        line_ready_ = line_ready_ || line_.has_buffered();
        last_to_caller_ = last_moved_;
        // The next piece is what the line takes in kPieceTime at the pace it just took this one.
        if (piece == piece_) {
            const auto micros = std::max<int64_t>(
                1, std::chrono::duration_cast<std::chrono::microseconds>(took).count());
            const uint64_t paced = static_cast<uint64_t>(piece) *
                                   static_cast<uint64_t>(kPieceTime.count()) /
                                   static_cast<uint64_t>(micros);
            piece_ =
                static_cast<size_t>(std::clamp<uint64_t>(paced, kSmallestPiece, kLargestPiece));
        }
    }

    void take_errors() {
        for (int round = 0; round < kRoundsPerPass && !errors_eof_; ++round) {
            char bytes[4096];
            const ssize_t got = read(error_fd_, bytes, sizeof bytes);
            if (got > 0) {
                observer_.error_output(std::string_view(bytes, static_cast<size_t>(got)));
                if (static_cast<size_t>(got) == sizeof bytes) {
                    continue;
                }
                break;  // all there was: the next bytes wake the poll, or come with the next pass
            }
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                errors_eof_ = true;
            }
            break;
        }
        errors_ready_ = false;
    }

    void report(bool final) {
        const auto now = Clock::now();
        if (!final && now < next_report_) {
            return;
        }
        counts_.elapsed_ms = std::chrono::duration_cast<milliseconds>(now - started_).count();
        observer_.progress(counts_);
        next_report_ = now + (moved_since_report_ ? kBusyReport : kIdleReport);
        moved_since_report_ = false;
    }

    // Blocks until something can move, a signal arrives, the program ends or a deadline comes.
    // True once the program has exited.
    bool wait(int pidfd) {
        enum { kChild, kProgram, kErrors, kLine, kSignals, kCount };
        pollfd fds[kCount] = {};
        fds[kChild] = {pidfd, POLLIN, 0};
        short program_events = 0;
        if (!program_eof_ && to_line_.empty()) {
            program_events |= POLLIN;
        }
        const bool held_back = held();
        if (!to_program_.empty() && !held_back) {
            program_events |= POLLOUT;
        }
        fds[kProgram] = {program_events != 0 ? program_fd_ : -1, program_events, 0};
        // While the transfer streams, what the program writes to its standard error is read on
        // each pass anyway; waking for it too would cost the program (lrzsz reports its
        // progress several times per kilobyte) a wake-up of the door each time.
        const bool streaming = last_moved_ >= pass_started_;
        fds[kErrors] = {errors_eof_ || streaming ? -1 : error_fd_, POLLIN, 0};
        // Without room towards the program the line is left alone, but a hang-up still shows.
        const bool want_line = to_program_.empty() && !program_closed_;
        fds[kLine] = {line_.wait_fd(), static_cast<short>(want_line ? POLLIN : 0), 0};
        fds[kSignals] = {signal_wake_fd(), POLLIN, 0};

        int timeout = ms_until(next_report_);
        timeout = sooner(timeout, stop_.kill_when_due());
        if (stop_.signal() == 0 && options_.stall_seconds > 0) {
            timeout = sooner(timeout, ms_until(stall_due()));
        }
        if (stop_.signal() == 0 && ending_.due() != Clock::time_point::max()) {
            timeout = sooner(timeout, ms_until(ending_.due()));
        }
        if (held_back) {
            timeout = sooner(timeout, ms_until(ending_.hold_until()));
        }
        // Without a pidfd, or a line without a descriptor to wait on, the relay looks again
        // this often.
        if (pidfd < 0 || fds[kLine].fd < 0) {
            timeout = sooner(timeout, static_cast<int>(kPollFallback.count()));
        }
        // Bytes already in hand for the line, or already taken in by it, go on at once.
        if (!to_line_.empty() || (line_ready_ && want_line)) {
            timeout = 0;
        }
        if (poll(fds, kCount, timeout) > 0) {
            if (fds[kSignals].revents != 0) {
                drain_signal_wake_fd();
            }
            program_ready_ = program_ready_ || fds[kProgram].revents != 0;
            errors_ready_ = errors_ready_ || fds[kErrors].revents != 0;
            if (fds[kLine].revents != 0) {
                line_ready_ = true;
                if (!want_line) {
                    // Lets the line see its hang-up; what it reads stays in its own buffer.
                    line_.data_waiting();
                }
            }
            if (fds[kChild].revents != 0) {
                return true;
            }
        }
        if (fds[kLine].fd < 0) {
            line_ready_ = true;  // nothing tells when bytes come: look on each pass
        }
        return pidfd < 0 && has_exited(pid_);
    }

    // What the program wrote before it ended goes to the caller (unless the caller has gone).
    void deliver_rest() {
        const uint64_t limit = counts_.to_caller + kFinalLimit;
        while (counts_.to_caller < limit) {
            // The program has ended: its output is read until nothing more is there.
            program_ready_ = true;
            if (to_line_.empty() && !take_from_program()) {
                break;
            }
            give_to_line();
        }
        take_errors();
    }

    // Reads away what the caller's program still sends after the door's has ended (repeated
    // end frames, cancel sequences), so that it is never taken for typing at the next prompt.
    void drain() {
        const auto give_up = Clock::now() + kDrainLimit;
        auto quiet_until = Clock::now() + kDrainQuiet;
        char scratch[4096];
        while (!hung_up() && !terminating()) {
            while (line_.receive(scratch, sizeof scratch) > 0) {
                quiet_until = Clock::now() + kDrainQuiet;
            }
            const int timeout = ms_until(std::min(quiet_until, give_up));
            if (timeout == 0) {
                return;
            }
            pollfd fds[2] = {{line_.wait_fd(), POLLIN, 0}, {signal_wake_fd(), POLLIN, 0}};
            if (poll(fds, 2, timeout) > 0 && fds[1].revents != 0) {
                drain_signal_wake_fd();
            }
        }
    }

    const pid_t pid_;
    const int program_fd_;
    const int error_fd_;
    Line& line_;
    const RelayOptions& options_;
    RelayObserver& observer_;
    CpuHold& hold_;
    const unsigned terminations_at_start_;
    const unsigned hang_ups_at_start_;
    GroupStop stop_;
    bool stalled_ = false;
    std::string stop_reason_;
    TransferEnding ending_;

    Hop to_program_;  // received from the line, for the program
    Hop to_line_;     // read from the program, for the line
    size_t piece_ = kFirstPiece;
    // Whether a read may find something: set by poll() (and, for the line, by every send(),
    // which takes the caller's bytes in while it waits), cleared by a read that found nothing.
    bool line_ready_ = true;
    bool program_ready_ = true;
    bool errors_ready_ = true;
    bool program_closed_ = false;  // the program takes no more input
    bool program_eof_ = false;     // the program's output has ended
    bool errors_eof_ = false;

    RelayCounts counts_;
    const Clock::time_point started_ = Clock::now();
    Clock::time_point last_moved_ = Clock::now();
    Clock::time_point last_from_caller_ = Clock::now();
    Clock::time_point last_to_caller_ = Clock::now();
    Clock::time_point pass_started_{};
    Clock::time_point next_report_ = Clock::now();
    bool moved_since_report_ = false;
};

}  // namespace

RelayEnd relay_program(pid_t pid, int program_fd, int error_fd, Line& line,
                       const RelayOptions& options, RelayObserver& observer, CpuHold& hold,
                       unsigned terminations_at_start, unsigned hang_ups_at_start) {
    Relay relay(pid, program_fd, error_fd, line, options, observer, hold, terminations_at_start,
                hang_ups_at_start);
    return relay.run();
}

}  // namespace parcelon::platform
