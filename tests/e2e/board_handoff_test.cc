// What a sysop checks when a Linux board hands a caller to the real door binary: the caller's
// line on the door's standard input and output, the board's SIGTERM, and the caller hanging
// up, at the menu and while a protocol batch file runs.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/caller_keys.h"
#include "e2e/door_harness.h"

namespace parcelon::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kBoardName = "Handoff Test BBS";
constexpr const char* kTitle = "* Parcelon *  The File Transfer Door v1.02\r\n";
constexpr const char* kPrompt = "Please Insert Parcelon Command : ";
constexpr const char* kContinue = "Press < ENTER > to Continue.";
constexpr const char* kGoodbye =
    "Thank You for using Parcelon Door!\r\n \r\nReturning Back to Handoff Test BBS\r\n";
// How long a board may wait for the door to go once it was told to.
constexpr milliseconds kAtOnce{1'000};
constexpr milliseconds kFewSeconds{5'000};

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b) && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A process that is not necessarily a child of the test, watched through a pidfd.
class WatchedProcess {
  public:
    explicit WatchedProcess(pid_t pid) : pid_(pid) {
        fd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        gone_at_open_ = fd_ < 0 && errno == ESRCH;
    }
    ~WatchedProcess() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;

    bool watching() const { return fd_ >= 0; }
    // True once the process has ended (or had ended before it was watched).
    bool ended_within(milliseconds timeout) const {
        if (fd_ < 0) {
            return gone_at_open_;
        }
        pollfd ready{fd_, POLLIN, 0};
        return poll(&ready, 1, static_cast<int>(timeout.count())) == 1;
    }
    // Cleans up after a failed check.
    void kill() const {
        if (fd_ >= 0) {
            syscall(SYS_pidfd_send_signal, fd_, SIGKILL, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_;
    int fd_ = -1;
    bool gone_at_open_ = false;
};

std::optional<pid_t> read_pid(const BoardDir& board, std::string_view name) {
    const std::string text = board.read(name);
    if (text.empty()) {
        return std::nullopt;
    }
    return static_cast<pid_t>(std::stol(text));
}

// How the board hands over the caller's line on standard input and output.
enum class Handoff {
    kDeviceNamed,          // PARCELON_COM1 names the line's device; no controlling terminal
    kStdioNotControlling,  // fds 0 and 1 are the line; no controlling terminal
    kStdioControlling,     // fds 0-2 are the line, which is the controlling terminal
};

std::string handoff_name(Handoff handoff) {
    switch (handoff) {
        case Handoff::kDeviceNamed:
            return "DeviceNamed";
        case Handoff::kStdioNotControlling:
            return "StdioNotControlling";
        case Handoff::kStdioControlling:
            return "StdioControlling";
    }
    return "";
}

class HandoffFixture : public ::testing::Test {
  protected:
    virtual Handoff handoff() const = 0;

    void start(const std::string& first = "JOHN", const std::string& last = "DOE") {
        RbbsCaller caller;
        caller.first_name = first;
        caller.last_name = last;
        caller.graphics = "0";
        board_.write("DORINFO1.DEF", rbbs_drop_file(caller));
        DoorProcess::Options options;
        options.argv = {door_binary(), board_.file("DORINFO1.DEF"), "RBBS"};
        options.cwd = board_.path();
        options.env = {{"PARCELON_BOARD", kBoardName}};
        switch (handoff()) {
            case Handoff::kDeviceNamed:
                options.env.emplace_back("PARCELON_COM1", line_->device());
                break;
            case Handoff::kStdioNotControlling:
                options.env.emplace_back("PARCELON_COM1", "stdio");
                options.stdin_fd = line_->device_fd();
                options.stdout_fd = line_->device_fd();
                break;
            case Handoff::kStdioControlling:
                options.env.emplace_back("PARCELON_COM1", "stdio");
                options.terminal_fd = line_->device_fd();
                break;
        }
        door_.emplace(options);
    }

    void install_batch_file(const std::string& name, const std::string& script) {
        board_.write(name, script);
        ASSERT_EQ(chmod(board_.file(name).c_str(), 0755), 0);
    }

    void expect_menu() {
        ASSERT_TRUE(line_->wait_for(kTitle)) << last_received(line_->received());
        ASSERT_TRUE(line_->wait_for("3.- Quit Back to BBS\r\n"));
        ASSERT_TRUE(line_->wait_for(kPrompt)) << last_received(line_->received());
    }

    // A first caller leaves a message with a file for BOB JONES; the batch file only puts the
    // file in place.
    void leave_waiting_message() {
        install_batch_file("ZMODEM-U.BAT",
                           "#!/bin/sh\nprintf 'the notes\\n' > \"$PARCELON_FILE\"\n");
        start("ALICE", "SMITH");
        answer(*line_, kPrompt, "2");
        answer(*line_, "  To: ", "BOB JONES");
        answer(*line_, "Subj: ", "Notes");
        answer(*line_, "File: ", "NOTES.TXT");
        answer(*line_, "Selection: ", "3");
        answer(*line_, kContinue, "");
        answer(*line_, "01] ", "Here they are.");
        answer(*line_, "02] ", "");
        answer(*line_, "[A]bort, [R]estart or [S]ave : ", "S");
        answer(*line_, kContinue, "");
        answer(*line_, kPrompt, "3");
        ASSERT_EQ(door_->wait_exit(kPatience, &*line_), 0) << last_received(line_->received());
        door_.reset();
        line_.emplace();
    }

    BoardDir board_;
    std::optional<CallerLine> line_{std::in_place};
    std::optional<DoorProcess> door_;
};

class BoardHandoffTest : public HandoffFixture, public ::testing::WithParamInterface<Handoff> {
  protected:
    Handoff handoff() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Handoffs, BoardHandoffTest,
                         ::testing::Values(Handoff::kDeviceNamed, Handoff::kStdioNotControlling,
                                           Handoff::kStdioControlling),
                         [](const auto& info) { return handoff_name(info.param); });

// The settings a board leaves on a line it hands over: an ordinary cooked terminal.
termios board_settings(int fd) {
    termios settings{};
    EXPECT_EQ(tcgetattr(fd, &settings), 0);
    settings.c_iflag |= ICRNL | IXON;
    settings.c_oflag |= OPOST | ONLCR;
    settings.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    EXPECT_EQ(tcsetattr(fd, TCSANOW, &settings), 0);
    termios found{};
    EXPECT_EQ(tcgetattr(fd, &found), 0);
    return found;
}

TEST_P(BoardHandoffTest, QuitGivesGoodbyeAndTheLineBackAsFound) {
    const termios found = board_settings(line_->device_fd());
    start();
    expect_menu();
    reply(*line_, "3");
    EXPECT_EQ(door_->wait_exit(kPatience, &*line_), 0);
    EXPECT_TRUE(line_->wait_for(kGoodbye)) << last_received(line_->received());
    termios after{};
    ASSERT_EQ(tcgetattr(line_->device_fd(), &after), 0);
    EXPECT_TRUE(same_settings(found, after));
}

TEST_P(BoardHandoffTest, HangUpAtTheMenuEndsTheDoorAtOnce) {
    start();
    expect_menu();
    line_->hang_up();
    const auto hung_up = Clock::now();
    EXPECT_EQ(door_->wait_exit(kPatience), 0);
    EXPECT_LT(Clock::now() - hung_up, kAtOnce);
}

TEST_P(BoardHandoffTest, TerminationAtTheMenuEndsTheSessionAtOnce) {
    const termios found = board_settings(line_->device_fd());
    start();
    expect_menu();
    line_->skip_received();
    ASSERT_EQ(kill(door_->pid(), SIGTERM), 0);
    const auto told = Clock::now();
    EXPECT_EQ(door_->wait_exit(kPatience, &*line_), 0);
    EXPECT_LT(Clock::now() - told, kAtOnce);
    termios after{};
    ASSERT_EQ(tcgetattr(line_->device_fd(), &after), 0);
    EXPECT_TRUE(same_settings(found, after));
}

// A protocol batch file that takes its time: it says so on the caller's line, leaves the
// process ids of itself and of the program it waits for, and waits half a minute.
constexpr const char* kSlowBatchFile =
    "#!/bin/sh\n"
    "echo $$ > BATCH.PID\n"
    "sh -c 'echo $$ > PROGRAM.PID; printf \"TRANSFERRING\\r\\n\"; exec sleep 30'\n";
// The same, deaf to SIGTERM and SIGHUP.
constexpr const char* kStubbornBatchFile =
    "#!/bin/sh\n"
    "trap '' TERM HUP\n"
    "echo $$ > BATCH.PID\n"
    "sh -c 'echo $$ > PROGRAM.PID; printf \"TRANSFERRING\\r\\n\"; exec sleep 30'\n";

enum class Interruption { kTermination, kHangUp };
enum class Direction { kDownload, kUpload };

struct Interrupted {
    Handoff handoff;
    Direction direction;
    Interruption interruption;
    bool stubborn = false;  // the batch file ignores the signals
};

std::string interrupted_name(const Interrupted& param) {
    return handoff_name(param.handoff) +
           (param.direction == Direction::kDownload ? "Download" : "Upload") +
           (param.interruption == Interruption::kTermination ? "Termination" : "HangUp") +
           (param.stubborn ? "Stubborn" : "");
}

class InterruptedTransferTest : public HandoffFixture,
                                public ::testing::WithParamInterface<Interrupted> {
  protected:
    Handoff handoff() const override { return GetParam().handoff; }
};

std::vector<Interrupted> all_interruptions() {
    std::vector<Interrupted> result;
    for (Handoff handoff :
         {Handoff::kDeviceNamed, Handoff::kStdioNotControlling, Handoff::kStdioControlling}) {
        for (Direction direction : {Direction::kDownload, Direction::kUpload}) {
            for (Interruption interruption : {Interruption::kTermination, Interruption::kHangUp}) {
                result.push_back({handoff, direction, interruption});
                if (direction == Direction::kDownload) {
                    result.push_back({handoff, direction, interruption, true});
                }
            }
        }
    }
    return result;
}

INSTANTIATE_TEST_SUITE_P(Interruptions, InterruptedTransferTest,
                         ::testing::ValuesIn(all_interruptions()),
                         [](const auto& info) { return interrupted_name(info.param); });

// The board stops the door, or the caller hangs up, while the protocol program runs: the door
// ends within seconds with exit code 0, the program is gone and the base is as it was.
TEST_P(InterruptedTransferTest, DoorEndsPromptlyAndLeavesNothingRunning) {
    const Interrupted& param = GetParam();
    leave_waiting_message();
    const std::string base = board_.read("MESSAGES.DAT");
    ASSERT_FALSE(base.empty());
    if (param.direction == Direction::kDownload) {
        install_batch_file("ZMODEM-D.BAT", param.stubborn ? kStubbornBatchFile : kSlowBatchFile);
        start("BOB", "JONES");
        answer(*line_, kPrompt, "1");
        answer(*line_, kContinue, "");
        answer(*line_, "[K]ill or [D]ownload : ", "D");
    } else {
        install_batch_file("ZMODEM-U.BAT", kSlowBatchFile);
        start("BOB", "JONES");
        answer(*line_, kPrompt, "2");
        answer(*line_, "  To: ", "ALICE SMITH");
        answer(*line_, "Subj: ", "Reply");
        answer(*line_, "File: ", "REPLY.TXT");
    }
    answer(*line_, "Selection: ", "3");
    ASSERT_TRUE(line_->wait_for("TRANSFERRING\r\n")) << last_received(line_->received());
    std::optional<pid_t> batch = read_pid(board_, "BATCH.PID");
    std::optional<pid_t> program = read_pid(board_, "PROGRAM.PID");
    ASSERT_TRUE(batch && program);
    WatchedProcess batch_process(*batch);
    WatchedProcess program_process(*program);
    ASSERT_TRUE(batch_process.watching() && program_process.watching());

    const auto told = Clock::now();
    if (param.interruption == Interruption::kTermination) {
        ASSERT_EQ(kill(door_->pid(), SIGTERM), 0);
        EXPECT_EQ(door_->wait_exit(kPatience, &*line_), 0);
    } else {
        line_->hang_up();
        EXPECT_EQ(door_->wait_exit(kPatience), 0);
    }
    EXPECT_LT(Clock::now() - told, kFewSeconds);
    EXPECT_TRUE(batch_process.ended_within(milliseconds(500)));
    EXPECT_TRUE(program_process.ended_within(milliseconds(500)));
    batch_process.kill();
    program_process.kill();
    EXPECT_EQ(board_.read("MESSAGES.DAT"), base);
    EXPECT_EQ(board_.read("NOTES.TXT"), "the notes\n");
    EXPECT_TRUE(board_.read("REPLY.TXT").empty());
}

}  // namespace
}  // namespace parcelon::e2e
