// Fakes of the platform layer: scripted keys and line bytes, a clock that moves only when the
// door waits or sleeps, and records of what was sent, shown and run.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "context/door.h"
#include "platform/files/directory_watch.h"
#include "platform/platform.h"

namespace parcelon::testing {

class FakeLine : public platform::Line {
  public:
    int open(int16_t port, int16_t irq, int16_t databits, int16_t parity, int32_t baud,
             int16_t flow) override;
    int open_inherited(Inherited kind, int fd, int16_t flow) override;
    // /dev/ttyS0 ... /dev/ttyS3, as the port settings default to.
    std::string device_name(int16_t port) const override;
    void close() override;
    void disconnect() override { ++disconnects; }
    bool is_open() const override { return open_; }
    void flush() override;
    int data_waiting() override;
    int read_byte() override;
    void send(std::string_view text) override;
    bool carrier_lost() const override { return lost_; }
    int wait_fd() const override { return -1; }
    bool caller_echoes() const override { return caller_echoes_now; }

    // The door's bulk read stays visible beside the test's receive() below.
    using platform::Line::receive;
    // Bytes put in the receive buffer now (as if they arrived before the next read).
    void receive(std::string_view bytes) { buffer_.append(bytes); }
    void hang_up() { hung_up_ = true; }

    std::string sent;           // everything sent while open
    std::vector<size_t> sends;  // the length of each send() that sent something
    std::vector<int> open_args;
    std::vector<int> inherited_args;  // kind, descriptor, flow control of open_inherited()
    int open_count = 0;
    int close_count = 0;
    int flush_count = 0;
    int disconnects = 0;  // the door hung up on the caller
    int open_result = 0;  // what open() answers; anything else leaves the line closed
    bool caller_echoes_now = false;

  private:
    bool open_ = false;
    bool lost_ = false;
    bool hung_up_ = false;
    std::string buffer_;
};

class FakeKeyboard : public platform::Keyboard {
  public:
    std::string read_key() override;
    int wait_fd() const override { return -1; }
    bool attended() const override { return attended_; }
    void set_attended(bool attended) { attended_ = attended; }
    void press(std::string key) { keys_.push_back(std::move(key)); }
    bool empty() const { return keys_.empty(); }

    int reads = 0;  // every read_key(), with or without a key

  private:
    std::deque<std::string> keys_;
    bool attended_ = true;
};

class FakeClock : public platform::Clock {
  public:
    std::string time_of_day() override;
    std::string date() override { return today; }
    void sleep_seconds(int seconds) override;
    int64_t steady_ms() override { return steady_ms_; }
    // Moves the steady clock on by `ms` at once.
    void nap_ms(int ms) override {
        if (on_nap) {
            on_nap();
        }
        napped_ms += ms;
        steady_ms_ += ms;
    }
    void set_time(const std::string& hhmmss);  // "hh:mm:ss"
    void advance(int seconds) {
        seconds_ = (seconds_ + seconds) % 86400;
        steady_ms_ += int64_t{seconds} * 1000;
    }

    std::string today = "12-21-1993";
    std::vector<int> sleeps;  // every fixed pause, in seconds
    // Runs at the start of every pause: sees what the door had done before it.
    std::function<void()> on_sleep;
    // Runs at the start of every nap; all the naps' milliseconds.
    std::function<void()> on_nap;
    int64_t napped_ms = 0;

  private:
    int seconds_ = 10 * 3600;  // 10:00:00
    int64_t steady_ms_ = 0;
};

class FakeConsole : public platform::Console {
  public:
    void present(const screen::VideoMemory& screen) override;
    void bell() override { ++bells; }
    void suspend() override { ++suspends; }
    void resume() override { ++resumes; }
    void report(std::string_view line) override { reports.emplace_back(line); }

    int presents = 0;
    int bells = 0;
    int suspends = 0;
    int resumes = 0;
    std::vector<std::string> reports;
};

class FakeRunner : public platform::ChildRunner {
  public:
    int run(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd) override;
    // Plays a relayed program: the action runs, `program_output` goes to the line, then the
    // observer gets `error_text` and one report of the counts.
    platform::RelayResult run_relayed(const std::vector<std::string>& argv, platform::Line& line,
                                      const platform::RelayOptions& options,
                                      platform::RelayObserver& observer) override;
    // Plays a checking program: the action runs, then `check` is its result.
    CheckResult run_check(const std::vector<std::string>& argv, int limit_seconds) override;

    std::vector<std::vector<std::string>> runs;  // every argv, in order, of either kind
    int relayed_runs = 0;
    int exit_code = 0;
    bool stalled = false;          // what a relayed run reports
    std::string program_output;    // what a relayed program sends the caller
    std::string error_text;        // what it writes to its standard error
    platform::RelayCounts counts;  // what it reports; to_caller counts program_output too
    platform::RelayOptions last_options;
    CheckResult check;       // what a checking program gives
    int check_limit = -1;    // the time limit the last one was given
    // Runs inside run() and run_relayed(), e.g. to drop an uploaded file into the current
    // directory.
    std::function<void(const std::vector<std::string>&)> action;
};

class FakeLogSink : public platform::LogSink {
  public:
    void write_line(std::string_view line) override { lines.emplace_back(line); }

    std::vector<std::string> lines;  // every line logged, in order
};

// What arrives while the door waits: one event per wait, in order. When the script is used up
// every wait moves the clock on by one second, so an idle session reaches its time limit.
struct Event {
    enum Kind { kKey, kLine, kHangUp, kTick } kind;
    std::string bytes;  // the key, or the chunk of line bytes
};

class FakeWaiter : public platform::Waiter {
  public:
    FakeWaiter(FakeLine& line, FakeKeyboard& keyboard, FakeClock& clock)
        : line_(line), keyboard_(keyboard), clock_(clock) {}
    void wait_for_input() override;
    bool termination_requested() const override;
    bool sysop_interrupt() const override { return interrupt; }

    std::deque<Event> script;
    int waits = 0;
    bool terminate = false;
    bool interrupt = false;  // the sysop's Ctrl-C
    // When above 0, termination is requested from this call of termination_requested() on.
    int terminate_at_check = 0;
    mutable int termination_checks = 0;
    // Runs at the start of every wait, before its event: sees the screen as the door left it.
    std::function<void()> on_wait;

  private:
    FakeLine& line_;
    FakeKeyboard& keyboard_;
    FakeClock& clock_;
};

// A watch of the directory that reports what the test says: `changed` at the next changes(),
// or that it cannot tell (`lost` true, or `starts` false, as it is unless a test sets it: a
// watch that missed what a test does to the directory would answer for what it never saw).
class FakeDirectoryWatch : public platform::DirectoryWatch {
  public:
    bool start() override { return started_ = starts; }
    bool changes(std::vector<std::string>& names) override {
        if (!started_ || lost) {
            return false;
        }
        names.insert(names.end(), changed.begin(), changed.end());
        changed.clear();
        return true;
    }

    bool starts = false;
    bool lost = false;
    std::vector<std::string> changed;

  private:
    bool started_ = false;
};

struct FakePlatform {
    FakeLine line;
    FakeKeyboard keyboard;
    FakeClock clock;
    FakeConsole console;
    FakeRunner runner;
    FakeWaiter waiter{line, keyboard, clock};
    FakeLogSink log;
    FakeDirectoryWatch watch;
    platform::Platform platform{line, keyboard, clock, console, runner, waiter, log, watch};

    // The caller types a line: each character arrives on its own, then a carriage return.
    void caller_types(const std::string& text);
    // The sysop types a line on the local keyboard, key by key, then Enter.
    void sysop_types(const std::string& text);
    void then(Event event) { waiter.script.push_back(std::move(event)); }
};

// A door session on the fake platform: window 1 open on rows 1-23, ANSI on for display mode
// "C", the line open on port 1 and the carrier exit armed (as the main menu leaves it).
struct FakeDoor {
    FakePlatform fake;
    Door door{fake.platform};

    explicit FakeDoor(const std::string& cmdline = "DORINFO1.DEF RBBS",
                      const std::string& dispmode = "C");
    // What the door sent to the caller: handed to the line, or gathered for it and not yet
    // handed over (the terminal hands a screen over when the door waits).
    std::string sent() const { return fake.line.sent + door.caller.line_pending; }
    void clear_sent() {
        fake.line.sent.clear();
        door.caller.line_pending.clear();
    }
    // Text of one screen row (1-based), trailing blanks removed.
    std::string screen_row(int row) const;
    // Every row of window 1 joined by newlines, trailing blanks and empty tail removed.
    std::string screen_text() const;
};

// The fields of a log line: "date", "time" and every name=value after them, quotes taken off.
std::map<std::string, std::string> log_fields(std::string_view line);
// The fields of the logged lines whose event is `event`, in order.
std::vector<std::map<std::string, std::string>> logged(const FakeLogSink& log,
                                                       std::string_view event);

// The printable text of what was sent, with ESC sequences removed.
std::string strip_ansi(std::string_view bytes);

}  // namespace parcelon::testing
