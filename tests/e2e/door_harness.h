// Runs the real door binary and plays the other side: a board directory of its own, a drop
// file, a pseudo-terminal as the caller's line, and the child process with its exit code.
//
// Every wait has a deadline and blocks in poll(); nothing sleeps in a loop. A child still
// running when its DoorProcess goes away is killed and reaped, so a failed test leaves nothing
// behind. No test framework here: the benchmark uses the same pieces.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parcelon::e2e {

using std::chrono::milliseconds;

// Generous enough for a sanitizer build on a slow, busy CI machine.
inline constexpr milliseconds kPatience{15'000};

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it.
class BoardDir {
  public:
    BoardDir();
    ~BoardDir();
    BoardDir(const BoardDir&) = delete;
    BoardDir& operator=(const BoardDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const;
    void write(std::string_view name, std::string_view bytes) const;
    // The file's bytes; empty when it cannot be read.
    std::string read(std::string_view name) const;

  private:
    std::string path_;
};

// The lines of an RBBS-style drop file (DORINFO1.DEF) that the door reads; the others hold
// plausible values.
struct RbbsCaller {
    std::string first_name = "JOHN";
    std::string last_name = "DOE";
    std::string port = "COM1";              // line 4: the fourth character is the port number
    std::string speed = "2400 BAUD,N,8,1";  // line 5: the speed runs to the first blank
    std::string graphics = "1";             // line 10: "1" colour, anything else plain text
    std::string minutes = "45";             // line 12: minutes left, two digits
};

// The drop file's bytes: 13 lines, each ended by CR LF.
std::string rbbs_drop_file(const RbbsCaller& caller);

// The caller's end of a pseudo-terminal pair. The door opens the other end by its path. The
// harness holds that end open as well (raw, as a board leaves it) so that nothing the door
// wrote is lost when it closes its side. The same pair can stand for the sysop's terminal:
// hand device_fd() to the door as its controlling terminal.
class CallerLine {
  public:
    CallerLine();
    ~CallerLine();
    CallerLine(const CallerLine&) = delete;
    CallerLine& operator=(const CallerLine&) = delete;

    // The device the door opens, e.g. /dev/pts/7.
    const std::string& device() const { return device_; }
    int master_fd() const { return master_; }
    int device_fd() const { return slave_; }
    void set_size(int columns, int rows);

    void send(std::string_view keys);
    // Reads until `text` has arrived after the end of the previous match, or the deadline.
    // On success the next wait starts after this match.
    bool wait_for(std::string_view text, milliseconds timeout = kPatience);
    // The next wait starts after everything received so far.
    void skip_received() { search_from_ = received_.size(); }
    // Reads whatever arrives within `period`.
    void collect_for(milliseconds period);
    // Reads what is there now without waiting; false once the line has been hung up or has
    // ended.
    bool collect_ready();
    bool open() const { return master_ >= 0 && !ended_; }
    // Every byte received so far.
    const std::string& received() const { return received_; }
    // Received bytes from the end of the last match on.
    std::string unmatched() const { return received_.substr(search_from_); }
    // The caller hangs up: both ends held here are closed.
    void hang_up();

  private:
    // One poll() and at most one read; false when nothing came within `timeout`.
    bool read_some(milliseconds timeout);

    int master_ = -1;
    int slave_ = -1;
    std::string device_;
    bool ended_ = false;
    std::string received_;
    size_t search_from_ = 0;
};

// A child process started with an argument vector, in a directory, in a session of its own.
class DoorProcess {
  public:
    struct Options {
        std::vector<std::string> argv;  // argv[0] is the program's path
        std::string cwd;
        // Added to (or replacing in) the test's own environment.
        std::vector<std::pair<std::string, std::string>> env;
        // -1: standard input and output are /dev/null and there is no controlling terminal.
        // Otherwise this terminal becomes the controlling terminal and fds 0-2.
        int terminal_fd = -1;
        // When >= 0 and no terminal is given: the child's standard output.
        int stdout_fd = -1;
        // When >= 0 and no terminal is given: the child's standard input. It does not become
        // the controlling terminal, even when it is one.
        int stdin_fd = -1;
        // Descriptors the child inherits under the numbers given, the way a board leaves a
        // door its connection: {descriptor here, number in the child}.
        std::vector<std::pair<int, int>> inherit;
        // When > 0: the child's file-size limit in bytes (RLIMIT_FSIZE), which stands in for a
        // disk that takes no more than that much of any one file.
        long file_size_limit = 0;
        // The child is held to file permissions even when it runs as root: the capabilities
        // that let root pass them by are dropped before exec (see permissions_can_bind()).
        bool permissions_bind = false;
    };

    explicit DoorProcess(const Options& options);
    ~DoorProcess();
    DoorProcess(const DoorProcess&) = delete;
    DoorProcess& operator=(const DoorProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !status_; }
    // Waits for the exit and gives the exit code (128 + signal number for a killed child),
    // or nothing at the deadline. Meanwhile keeps reading `line` so the door never blocks on
    // a full pseudo-terminal.
    std::optional<int> wait_exit(milliseconds timeout, CallerLine* line = nullptr);
    // SIGKILL and reap.
    void kill();

  private:
    bool reap();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::optional<int> status_;
};

// The door started for a caller: the given drop-file command line, PARCELON_COM1 naming the
// caller's line, headless; PARCELON_CHARSET is cp437 unless `env` sets it.
struct DoorSession {
    DoorSession(const BoardDir& board, CallerLine& line, std::vector<std::string> args,
                std::vector<std::pair<std::string, std::string>> env = {});

    CallerLine& line;
    DoorProcess door;
};

// True when a child started with `permissions_bind` is held to file permissions: always for
// a user other than root; for root only where the capabilities may be dropped.
bool permissions_can_bind();

// The path of the door binary under test.
std::string door_binary();

// Runs a program to its end with output captured; the exit code, or nothing at the deadline
// (the program is then killed).
struct ProgramResult {
    std::optional<int> exit_code;
    std::string output;
};
ProgramResult run_program(const std::vector<std::string>& argv, milliseconds timeout = kPatience);

}  // namespace parcelon::e2e
