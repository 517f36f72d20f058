// A program on the caller's side of the line, such as lrzsz, as a caller's terminal program
// runs it: on a pseudo-terminal of its own, whose master the harness relays to and from the
// door's line the way the terminal program passes its line on. Given the door's line itself,
// it would share (and flush) one set of terminal settings with the door's end.
//
// lrzsz flushes its terminal as it ends. On a pseudo-terminal that throws away whatever the
// other end has not read yet, which is the program's very last bytes (Zmodem's "OO", the last
// ACK of Xmodem and Ymodem) about one time in three: a loss on the caller's side, which no
// door can mend, and which a serial line does not have, since its bytes are on the wire by
// then. The program therefore runs with a small preload (keep_output.cc) that keeps the
// output queue through that flush, so what is measured is the door's side alone.
//
// No test framework here: the benchmark uses it too.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/door_harness.h"

namespace parcelon::e2e {

class CallerProgram {
  public:
    using Clock = std::chrono::steady_clock;

    // What becomes of the bytes the program writes right before its terminal flush:
    // kKept runs it with the preload (keep_output.cc); kLost runs it without, as callers run
    // it, passes each read of its output on only kLag later, and drops what it still holds
    // when the program ends: whatever it wrote in its last moment (its closing bytes) is lost
    // every time, not one time in three.
    enum class LastBytes { kKept, kLost };
    static constexpr std::chrono::milliseconds kLag{30};

    // Starts argv (searched on PATH) in `cwd` with standard error appended to `log`. `line_fd`
    // is the door's line as the caller has it (CallerLine::master_fd()).
    CallerProgram(std::vector<std::string> argv, const std::string& cwd, int line_fd,
                  const std::string& log, LastBytes last_bytes = LastBytes::kKept);
    // Kills the program if it is still running.
    ~CallerProgram();
    CallerProgram(const CallerProgram&) = delete;
    CallerProgram& operator=(const CallerProgram&) = delete;

    bool started() const { return pid_ > 0; }
    // Relays both ways until the program ends, then goes on reading the door's output until
    // `next_screen` has come, since the door's next screen can follow the protocol's last
    // bytes so closely that one read takes both. Gives the program's exit code (128 + signal
    // for a killed program), or nothing at the deadline.
    std::optional<int> finish(std::chrono::milliseconds timeout, std::string_view next_screen);

    const std::string& log() const { return log_; }
    // What the door sent from the start of the program on: all of it, or the last 256 KiB
    // after a large download (a terminal program keeps no more of a transfer either).
    const std::string& door_output() const { return door_output_; }
    Clock::time_point started_at() const { return started_at_; }
    // When the program ended (after finish() saw it end).
    std::optional<Clock::time_point> ended_at() const { return ended_at_; }
    // When the first `text` from the door had arrived in full, if it did.
    std::optional<Clock::time_point> arrival_of(std::string_view text) const;

  private:
    // After the program's end: reads the door's output until `next_screen` has come.
    std::optional<int> finish_screen(Clock::time_point deadline, std::string_view next_screen);
    // Keeps what the door sent, with the time it came.
    void record(std::string_view bytes);

    int line_fd_;
    LastBytes last_bytes_;
    CallerLine pty_;  // the program's own pseudo-terminal: it has the device side
    int master_ = -1;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::optional<int> code_;
    std::string log_;
    std::string door_output_;
    size_t dropped_ = 0;  // bytes of the door's output no longer in door_output_
    // For each read of the door's output: how much the door had sent after it, and when.
    std::vector<std::pair<size_t, Clock::time_point>> arrivals_;
    Clock::time_point started_at_{};
    std::optional<Clock::time_point> ended_at_;
};

// The preload that keeps a program's last bytes through its terminal flush (see above).
std::string keep_output_library();

}  // namespace parcelon::e2e
