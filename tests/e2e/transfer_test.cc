// Files carried from one caller to another by the real door, the lrzsz batch files of
// demo/protocols and lrzsz on the caller's side of the pseudo-terminal: upload, message,
// download, the maintenance run, and the refusals on the way.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/caller_keys.h"
#include "e2e/door_harness.h"

namespace parcelon::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrompt = "Please Insert Parcelon Command : ";
constexpr const char* kContinue = "Press < ENTER > to Continue.";
// A transfer of a few hundred kilobytes over a pseudo-terminal takes a second; lrzsz's own
// retries take far longer than that when something is wrong.
constexpr milliseconds kTransferPatience{90'000};

extern "C" char** environ;

struct Protocol {
    const char* name;
    const char* choice;                // at "Selection: "
    std::vector<std::string> send;     // the caller's sender; the file name follows
    std::vector<std::string> receive;  // the caller's receiver, in an empty directory
    // Xmodem sends no name, so its receiver is given one.
    bool receiver_names_file;
};

const Protocol kXmodem{
    "Xmodem", "1", {"sx", "--binary", "--"}, {"rx", "--binary", "--with-crc"}, true};
const Protocol kYmodem{"Ymodem", "2", {"sb", "--binary", "--"}, {"rb", "--binary"}, false};
const Protocol kZmodem{"Zmodem", "3", {"sz", "--binary", "--"}, {"rz", "--binary"}, false};

// A program on the caller's side of the line, such as lrzsz, as a caller's terminal program
// runs it: on a connection of its own. Its standard input and output are a socket that the
// test relays to and from the pseudo-terminal's master; given the master itself, it would set
// and flush the one set of terminal settings it shares with the door's end and take bytes
// away from the protocol program running there. Progress reports go to a log. Killed if still
// running at the end.
class CallerProgram {
  public:
    CallerProgram(std::vector<std::string> argv, const std::string& cwd, int line_fd,
                  const std::string& log)
        : line_fd_(line_fd), log_(log) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            ADD_FAILURE() << "socketpair: " << std::strerror(errno);
            return;
        }
        relay_fd_ = ends[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        std::vector<char*> args;
        for (std::string& arg : argv) {
            args.push_back(arg.data());
        }
        args.push_back(nullptr);
        int error = posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        if (error != 0) {
            pid_ = -1;
            ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(error);
            return;
        }
        pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    }
    ~CallerProgram() {
        if (pid_ > 0 && !code_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        for (int fd : {pidfd_, relay_fd_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    CallerProgram(const CallerProgram&) = delete;
    CallerProgram& operator=(const CallerProgram&) = delete;

    // Relays both ways until the program ends, then goes on reading the door's output until
    // `next_screen` has come, since the door's next screen can follow the protocol's last
    // bytes so closely that one read takes both. Gives the program's exit code (128 + signal
    // for a killed program), or nothing at the deadline.
    std::optional<int> finish(milliseconds timeout, std::string_view next_screen) {
        if (pid_ <= 0 || pidfd_ < 0) {
            return std::nullopt;
        }
        const int line_flags = fcntl(line_fd_, F_GETFL);
        fcntl(line_fd_, F_SETFL, line_flags | O_NONBLOCK);
        fcntl(relay_fd_, F_SETFL, fcntl(relay_fd_, F_GETFL) | O_NONBLOCK);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string to_program;
        std::string to_door;
        while (!code_) {
            const auto left = std::chrono::duration_cast<milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            pollfd fds[3] = {
                {pidfd_, POLLIN, 0},
                {line_fd_, static_cast<short>(to_door.empty() ? POLLIN : POLLIN | POLLOUT), 0},
                {relay_fd_, static_cast<short>(to_program.empty() ? POLLIN : POLLIN | POLLOUT), 0},
            };
            if (poll(fds, 3, static_cast<int>(left.count())) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            if (fds[0].revents != 0) {
                int status = 0;
                if (waitpid(pid_, &status, 0) == pid_) {
                    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                }
                break;
            }
            pump(relay_fd_, to_door, fds[2].revents);
            const size_t had = door_output_.size();
            pump(line_fd_, door_output_, fds[1].revents);
            to_program.append(door_output_, had);
            flush(line_fd_, to_door);
            flush(relay_fd_, to_program);
        }
        // What the program wrote before it ended still goes to the door.
        std::string rest;
        pump(relay_fd_, rest, POLLIN);
        to_door += rest;
        fcntl(line_fd_, F_SETFL, line_flags & ~O_NONBLOCK);
        flush(line_fd_, to_door);
        fcntl(line_fd_, F_SETFL, line_flags);

        while (code_ && door_output_.find(next_screen) == std::string::npos) {
            const auto left = std::chrono::duration_cast<milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{line_fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char bytes[4096];
            const ssize_t got = ::read(line_fd_, bytes, sizeof bytes);
            if (got <= 0) {
                break;
            }
            door_output_.append(bytes, static_cast<size_t>(got));
        }
        return code_;
    }

    const std::string& log() const { return log_; }
    // Everything the door sent from the start of the program on.
    const std::string& door_output() const { return door_output_; }

  private:
    // Reads what `fd` has now onto `into`.
    static void pump(int fd, std::string& into, short revents) {
        if ((revents & (POLLIN | POLLHUP)) == 0) {
            return;
        }
        char bytes[65536];
        ssize_t got;
        while ((got = ::read(fd, bytes, sizeof bytes)) > 0) {
            into.append(bytes, static_cast<size_t>(got));
        }
    }
    // Writes as much of `pending` as `fd` takes now.
    static void flush(int fd, std::string& pending) {
        while (!pending.empty()) {
            ssize_t wrote = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
            if (wrote < 0 && errno == ENOTSOCK) {
                wrote = ::write(fd, pending.data(), pending.size());
            }
            if (wrote <= 0) {
                return;
            }
            pending.erase(0, static_cast<size_t>(wrote));
        }
    }

    int line_fd_;
    int relay_fd_ = -1;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::optional<int> code_;
    std::string log_;
    std::string door_output_;
};

std::string random_bytes(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

std::string read_file(const fs::path& path) {
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            bytes.append(buffer, got);
        }
        std::fclose(file);
    }
    return bytes;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    EXPECT_EQ(std::fclose(file), 0);
}

// The names in a directory, so that a test can see that nothing came or went.
// The names in `dir`, but for the base lock file, which stays once made, and the door's log.
std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename() != "MESSAGES.LCK" &&
            entry.path().filename() != "PARCELON.LOG") {
            names.insert(entry.path().filename().string());
        }
    }
    return names;
}

std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// What the caller got from the first `from` on up to the next main menu prompt after it;
// nothing when either is missing.
std::optional<std::string> up_to_main_menu(const std::string& received, std::string_view from) {
    const size_t start = received.find(from);
    const size_t menu = start == std::string::npos ? start : received.find(kPrompt, start);
    if (menu == std::string::npos) {
        return std::nullopt;
    }
    return received.substr(start, menu - start);
}

// A message as the data file holds it (the byte layout of the message base).
struct StoredMessage {
    std::string to;
    std::string from;
    std::string subject;
    std::string file;
    std::string status;
    std::string text;  // the lines, each followed by the end mark, without the padding
};

std::vector<StoredMessage> stored_messages(const fs::path& board) {
    const std::string data = read_file(board / "MESSAGES.DAT");
    std::vector<StoredMessage> messages;
    size_t at = 128;
    while (at + 128 <= data.size()) {
        const std::string header = data.substr(at, 128);
        const int blocks = std::atoi(header.substr(119, 3).c_str());
        if (blocks < 1) {
            ADD_FAILURE() << "damaged header at " << at;
            break;
        }
        StoredMessage message;
        message.to = trimmed(header.substr(20, 25));
        message.from = trimmed(header.substr(45, 25));
        message.subject = trimmed(header.substr(70, 25));
        message.file = trimmed(header.substr(95, 12));
        message.status = header.substr(122, 1);
        message.text = data.substr(at + 128, static_cast<size_t>(blocks - 1) * 128);
        message.text.erase(message.text.find_last_not_of(' ') + 1);
        messages.push_back(message);
        at += static_cast<size_t>(blocks) * 128;
    }
    return messages;
}

// One caller's door session in the board directory: their own line, and their drop file
// beside the board directory, as a board keeps it in a node directory of its own.
struct Caller {
    Caller(const fs::path& board, const fs::path& drop_file, const RbbsCaller& caller)
        : door([&] {
              write_file(drop_file, rbbs_drop_file(caller));
              DoorProcess::Options options;
              options.argv = {door_binary(), drop_file.string(), "RBBS"};
              options.cwd = board.string();
              options.env = {{"PARCELON_COM1", line.device()}};
              return options;
          }()) {}

    CallerLine line;
    DoorProcess door;
};

class TransferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(board_);
        for (const char* name : {"XMODEM-D.BAT", "YMODEM-D.BAT", "ZMODEM-D.BAT", "XMODEM-U.BAT",
                                 "YMODEM-U.BAT", "ZMODEM-U.BAT"}) {
            install_batch_file(name,
                               read_file(fs::path(PARCELON_SOURCE_DIR) / "demo/protocols" / name));
        }
        fs::create_directory(outbox());
        fs::create_directory(inbox());
    }

    void install_batch_file(const std::string& name, const std::string& script) {
        write_file(board_ / name, script);
        ASSERT_EQ(chmod((board_ / name).c_str(), 0755), 0);
    }

    // The caller's own disk: files to send, and an empty directory to receive into.
    fs::path outbox() const { return root_ / "outbox"; }
    fs::path inbox() const { return root_ / "inbox"; }

    std::unique_ptr<Caller> log_in(const std::string& first, const std::string& last) {
        RbbsCaller drop;
        drop.first_name = first;
        drop.last_name = last;
        // Plain text: nothing but the echo follows a prompt, so an echo is told apart from
        // the digits of a colour sequence.
        drop.graphics = "0";
        return std::make_unique<Caller>(board_, root_ / (first + ".DEF"), drop);
    }

    static void quit(Caller& caller) {
        ASSERT_TRUE(caller.line.wait_for(kPrompt))
            << "no main menu\nreceived: " << last_received(caller.line.unmatched());
        leave(caller);
    }
    // Quits at the main menu on the screen.
    static void leave(Caller& caller) {
        reply(caller.line, "3");
        EXPECT_EQ(caller.door.wait_exit(kPatience, &caller.line), 0)
            << last_received(caller.line.unmatched());
    }

    // Runs a caller-side program on the line until it ends with 0 and the door has shown the
    // text `next_screen` ends with; what the door sent meanwhile.
    std::string run_on_line(Caller& caller, std::vector<std::string> argv, const fs::path& cwd,
                            std::string_view next_screen) {
        CallerProgram program(std::move(argv), cwd.string(), caller.line.master_fd(),
                              (root_ / "lrzsz.log").string());
        std::optional<int> code = program.finish(kTransferPatience, next_screen);
        if (code != 0) {
            ADD_FAILURE() << "caller's protocol program ended with "
                          << (code ? std::to_string(*code) : "nothing") << "; its log:\n"
                          << read_file(program.log());
        }
        EXPECT_NE(program.door_output().find(next_screen), std::string::npos)
            << "no " << next_screen << " after the transfer\n"
            << last_received(program.door_output());
        return program.door_output();
    }

    // The upload form up to the protocol menu's answer.
    static void fill_in_form(CallerLine& line, const std::string& to, const std::string& file) {
        answer(line, kPrompt, "2");
        answer(line, "  To: ", to);
        answer(line, "Subj: ", "Quarterly figures");
        answer(line, "File: ", file);
    }

    // Caller A leaves `file` from the outbox for `to` with the protocol, two lines, saved.
    void upload(Caller& caller, const Protocol& protocol, const std::string& to,
                const std::string& file) {
        fill_in_form(caller.line, to, file);
        send_and_save(caller, protocol, file, outbox());
    }

    // From the protocol menu on: the caller sends `file` from the directory `from`, writes two
    // lines and saves.
    void send_and_save(Caller& caller, const Protocol& protocol, const std::string& file,
                       const fs::path& from) {
        CallerLine& line = caller.line;
        answer(line, "Selection: ", protocol.choice);
        ASSERT_TRUE(line.wait_for("Start your Uploading Now !"));
        std::vector<std::string> sender = protocol.send;
        sender.push_back(file);
        const std::string shown = run_on_line(caller, sender, from, kContinue);
        ASSERT_NE(shown.find("Protocol Program Returned an ErrorLevel of 0\r\n"
                             "Upload Sucessfull!\r\n"),
                  std::string::npos)
            << last_received(shown);
        reply(line, "");
        answer(line, "01] ", "Here are the figures you asked for.");
        answer(line, "02] ", "Call me when you have read them.");
        answer(line, "03] ", "");
        answer(line, "[A]bort, [R]estart or [S]ave : ", "S");
        ASSERT_TRUE(line.wait_for("Saving..."));
        answer(line, kContinue, "");
    }

    // Caller B takes the one waiting message's file with the protocol into the inbox; the
    // received file's path.
    fs::path download(Caller& caller, const Protocol& protocol, const std::string& file) {
        CallerLine& line = caller.line;
        answer(line, kPrompt, "1");
        EXPECT_TRUE(line.wait_for("Filename : " + file));
        answer(line, kContinue, "");
        answer(line, "[K]ill or [D]ownload : ", "D");
        answer(line, "Selection: ", protocol.choice);
        EXPECT_TRUE(line.wait_for("Start your Downloading Now !"));
        std::vector<std::string> receiver = protocol.receive;
        if (protocol.receiver_names_file) {
            receiver.push_back(file);
        }
        const std::string shown = run_on_line(caller, receiver, inbox(), kContinue);
        EXPECT_NE(shown.find("Protocol Program Returned an ErrorLevel of 0\r\n"
                             "Download Sucessfull!\r\n"),
                  std::string::npos)
            << last_received(shown);
        reply(line, "");
        // The end of the scan.
        answer(line, kContinue, "");
        std::set<std::string> received = listing(inbox());
        EXPECT_EQ(received.size(), 1u);
        return received.empty() ? fs::path() : inbox() / *received.begin();
    }

    // The nightly maintenance run, with no terminal at all.
    void update() {
        DoorProcess::Options options;
        options.argv = {door_binary(), "UPDATE"};
        options.cwd = board_.string();
        DoorProcess run(options);
        EXPECT_EQ(run.wait_exit(kPatience), 0);
    }

    // The test's own directory: the board directory, the callers' drop files and disks.
    BoardDir scratch_;
    const fs::path root_ = scratch_.path();
    const fs::path board_ = root_ / "board";
};

struct RoundTrip {
    const Protocol* up;
    const Protocol* down;
    size_t size;
};
void PrintTo(const RoundTrip& trip, std::ostream* out) {
    *out << trip.up->name << " up, " << trip.down->name << " down, " << trip.size << " bytes";
}

class TransferRoundTripTest : public TransferTest,
                              public ::testing::WithParamInterface<RoundTrip> {};

// Xmodem fills its last block, so the Xmodem legs carry a whole number of 128-byte blocks;
// the other sizes end in a part block.
INSTANTIATE_TEST_SUITE_P(Protocols, TransferRoundTripTest,
                         ::testing::Values(RoundTrip{&kZmodem, &kZmodem, 100'000},
                                           RoundTrip{&kXmodem, &kYmodem, 300 * 128},
                                           RoundTrip{&kYmodem, &kXmodem, 77 * 128}),
                         [](const auto& info) {
                             return std::string(info.param.up->name) + "Up" +
                                    info.param.down->name + "Down";
                         });

TEST_P(TransferRoundTripTest, FileReachesTheAddresseeUnchangedAndUpdateRemovesIt) {
    const RoundTrip& trip = GetParam();
    const std::string original = random_bytes(trip.size, static_cast<unsigned>(trip.size));
    write_file(outbox() / "Report.bin", original);
    std::set<std::string> expected = listing(board_);

    {
        auto alice = log_in("ALICE", "SMITH");
        upload(*alice, *trip.up, "bob jones", "Report.bin");
        quit(*alice);
    }
    // Kept under the name the message records, whatever case the caller typed it in.
    EXPECT_EQ(read_file(board_ / "REPORT.BIN"), original);
    std::vector<StoredMessage> messages = stored_messages(board_);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].to, "BOB JONES");
    EXPECT_EQ(messages[0].from, "ALICE SMITH");
    EXPECT_EQ(messages[0].subject, "Quarterly figures");
    EXPECT_EQ(messages[0].file, "REPORT.BIN");
    EXPECT_EQ(messages[0].status, "+");
    EXPECT_EQ(messages[0].text,
              "Here are the figures you asked for.\xE3"
              "Call me when you have read them.\xE3");
    // Nothing of the transfer is left beside the file.
    expected.insert({"REPORT.BIN", "MESSAGES.DAT", "MESSAGES.NDX", "MESSAGES.CNT"});
    EXPECT_EQ(listing(board_), expected);

    {
        auto bob = log_in("BOB", "JONES");
        fs::path received = download(*bob, *trip.down, "REPORT.BIN");
        EXPECT_EQ(read_file(received), original);
        quit(*bob);
    }
    messages = stored_messages(board_);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].status, "-");

    update();
    for (const char* name : {"MESSAGES.DAT", "MESSAGES.NDX", "MESSAGES.CNT", "REPORT.BIN"}) {
        EXPECT_FALSE(fs::exists(board_ / name)) << name;
    }
}

// A message waiting for BOB JONES, left by a real upload.
class TransferWaitingMessageTest : public TransferTest {
  protected:
    void SetUp() override {
        TransferTest::SetUp();
        original_ = random_bytes(5'000, 7);
        write_file(outbox() / "NOTES.TXT", original_);
        auto alice = log_in("ALICE", "SMITH");
        upload(*alice, kZmodem, "Bob Jones", "NOTES.TXT");
        quit(*alice);
        base_ = read_file(board_ / "MESSAGES.DAT");
        ASSERT_EQ(stored_messages(board_).size(), 1u);
    }

    std::string original_;
    std::string base_;
};

// A damaged or forged base may name any path. The door neither sends nor, once the message is
// killed, deletes a file outside its directory.
TEST_F(TransferWaitingMessageTest, MessageNamingAFileOutsideIsNeitherSentNorDeleted) {
    std::string base = base_;
    base.replace(128 + 95, 12, "../VICTIM   ");
    write_file(board_ / "MESSAGES.DAT", base);
    write_file(root_ / "VICTIM", "the sysop's own file\n");

    auto bob = log_in("BOB", "JONES");
    CallerLine& line = bob->line;
    answer(line, kPrompt, "1");
    ASSERT_TRUE(line.wait_for("Filename : ../VICTIM"));
    answer(line, kContinue, "");
    answer(line, "[K]ill or [D]ownload : ", "D");
    // Refused before the protocol menu; back at the main menu, the message as it was.
    ASSERT_TRUE(line.wait_for(kPrompt));
    std::optional<std::string> after = up_to_main_menu(line.received(), "[D]ownload : D");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->find("Please select a Protocol."), std::string::npos) << *after;
    EXPECT_EQ(read_file(board_ / "MESSAGES.DAT"), base);

    reply(line, "1");
    answer(line, kContinue, "");
    answer(line, "[K]ill or [D]ownload : ", "K");
    ASSERT_TRUE(line.wait_for("Message Flaged for Delete."));
    answer(line, kContinue, "");
    quit(*bob);
    ASSERT_EQ(stored_messages(board_).size(), 1u);
    EXPECT_EQ(stored_messages(board_)[0].status, "-");

    update();
    EXPECT_FALSE(fs::exists(board_ / "MESSAGES.DAT"));
    EXPECT_EQ(read_file(root_ / "VICTIM"), "the sysop's own file\n");
    EXPECT_TRUE(listing(inbox()).empty());
}

// Bob is at the action prompt of an expired message when the nightly run purges it and a new
// NOTES.TXT arrives for Dave. Bob's D finds the message gone: he is told so, and nothing of
// Dave's is sent.
TEST_F(TransferWaitingMessageTest, DownloadOfAMessagePurgedMeanwhileSendsNothing) {
    std::string expired = base_;
    expired.replace(128 + 107, 12, "01-01-1990  ");
    write_file(board_ / "MESSAGES.DAT", expired);

    auto bob = log_in("BOB", "JONES");
    CallerLine& line = bob->line;
    answer(line, kPrompt, "1");
    ASSERT_TRUE(line.wait_for("Filename : NOTES.TXT"));
    answer(line, kContinue, "");
    ASSERT_TRUE(line.wait_for("[K]ill or [D]ownload : "));

    update();
    ASSERT_FALSE(fs::exists(board_ / "NOTES.TXT"));
    const std::string daves = random_bytes(4'000, 9);
    write_file(outbox() / "NOTES.TXT", daves);
    {
        auto carol = log_in("CAROL", "WHITE");
        upload(*carol, kZmodem, "DAVE BROWN", "NOTES.TXT");
        quit(*carol);
    }

    reply(line, "D");
    ASSERT_TRUE(line.wait_for("The message is no longer there.\r\n"))
        << last_received(line.unmatched());
    quit(*bob);
    std::optional<std::string> after = up_to_main_menu(line.received(), "[D]ownload : D");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->find("Please select a Protocol."), std::string::npos) << *after;
    EXPECT_TRUE(listing(inbox()).empty());
    EXPECT_EQ(read_file(board_ / "NOTES.TXT"), daves);
    const std::vector<StoredMessage> messages = stored_messages(board_);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].to, "DAVE BROWN");
    EXPECT_EQ(messages[0].status, "+");
}

// Two callers on two nodes of one board want to leave a file of the same name. Bob's form
// takes the name first and he sits at the protocol menu; Alice is refused the name, in whatever
// letter case Bob typed it, until Bob's upload has ended. Bob's end leaves no file of Alice's
// touched, and one file under one message bears the name.
struct NameRace {
    const char* name;
    const char* typed_by_bob;
    enum End { kAbort, kFailedTransfer, kPosted } end;
};
void PrintTo(const NameRace& race, std::ostream* out) {
    *out << race.name;
}

class TransferNameRaceTest : public TransferTest, public ::testing::WithParamInterface<NameRace> {
  protected:
    static constexpr const char* kExists =
        "Warning: File Already Exists. You'll have to Restart Again.";

    static void refused(Caller& caller) {
        fill_in_form(caller.line, "CAROL WHITE", "REPORT.ZIP");
        ASSERT_TRUE(caller.line.wait_for(kExists)) << last_received(caller.line.unmatched());
        answer(caller.line, kContinue, "");
    }
};

INSTANTIATE_TEST_SUITE_P(
    Nodes, TransferNameRaceTest,
    ::testing::Values(NameRace{"SameCaseAbort", "REPORT.ZIP", NameRace::kAbort},
                      NameRace{"OtherCaseAbort", "report.zip", NameRace::kAbort},
                      NameRace{"OtherCaseFailedTransfer", "report.zip", NameRace::kFailedTransfer},
                      NameRace{"OtherCasePosted", "Report.Zip", NameRace::kPosted}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(TransferNameRaceTest, NameOfAnUploadUnderWayIsRefusedOnTheOtherNodes) {
    const NameRace& race = GetParam();
    const fs::path bobs_disk = root_ / "bob-outbox";
    fs::create_directory(bobs_disk);
    const std::string alices = random_bytes(3'000, 1);
    const std::string bobs = random_bytes(2'000, 2);
    write_file(outbox() / "REPORT.ZIP", alices);
    write_file(bobs_disk / race.typed_by_bob, bobs);
    write_file(bobs_disk / "OTHER.ZIP", "not the file on the form");

    auto bob = log_in("BOB", "JONES");
    fill_in_form(bob->line, "CAROL WHITE", race.typed_by_bob);
    ASSERT_TRUE(bob->line.wait_for("Please select a Protocol."))
        << last_received(bob->line.unmatched());
    auto alice = log_in("ALICE", "SMITH");
    refused(*alice);

    switch (race.end) {
        case NameRace::kAbort:
            answer(bob->line, "Selection: ", "4");
            quit(*bob);
            break;
        case NameRace::kFailedTransfer:
            // The sender's file has another name: the batch file takes nothing and fails.
            answer(bob->line, "Selection: ", kZmodem.choice);
            ASSERT_TRUE(bob->line.wait_for("Start your Uploading Now !"));
            run_on_line(*bob, {"sz", "--binary", "--", "OTHER.ZIP"}, bobs_disk, kPrompt);
            leave(*bob);
            break;
        case NameRace::kPosted:
            send_and_save(*bob, kZmodem, race.typed_by_bob, bobs_disk);
            quit(*bob);
            break;
    }
    if (race.end == NameRace::kPosted) {
        refused(*alice);
    } else {
        upload(*alice, kZmodem, "CAROL WHITE", "REPORT.ZIP");
    }
    quit(*alice);

    std::set<std::string> under_the_name;
    for (const std::string& name : listing(board_)) {
        if (strcasecmp(name.c_str(), "REPORT.ZIP") == 0) {
            under_the_name.insert(name);
        }
    }
    EXPECT_EQ(under_the_name, std::set<std::string>{"REPORT.ZIP"});
    EXPECT_EQ(read_file(board_ / "REPORT.ZIP"), race.end == NameRace::kPosted ? bobs : alices);
    const std::vector<StoredMessage> messages = stored_messages(board_);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].file, "REPORT.ZIP");
    EXPECT_EQ(messages[0].from, race.end == NameRace::kPosted ? "BOB JONES" : "ALICE SMITH");
}

struct FailedDownload {
    const char* name;
    std::optional<std::string> batch_file;  // ZMODEM-D.BAT's contents; none: no such file
    const char* returned;
    const char* warning;
};
void PrintTo(const FailedDownload& failure, std::ostream* out) {
    *out << failure.name;
}

class TransferFailedDownloadTest : public TransferWaitingMessageTest,
                                   public ::testing::WithParamInterface<FailedDownload> {};

INSTANTIATE_TEST_SUITE_P(
    BatchFiles, TransferFailedDownloadTest,
    ::testing::Values(FailedDownload{"ExitCode3", "#!/bin/sh\nexit 3\n",
                                     "Protocol Program Returned an ErrorLevel of 3\r\n",
                                     "Warning: Error Downloading! Error:  3\r\n"},
                      FailedDownload{"Missing", std::nullopt,
                                     "Protocol Program Returned an ErrorLevel of -254\r\n",
                                     "Warning: Error Downloading! Error: -254\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(TransferFailedDownloadTest, CallerIsToldAndTheMessageKeepsWaiting) {
    const FailedDownload& failure = GetParam();
    if (failure.batch_file) {
        install_batch_file("ZMODEM-D.BAT", *failure.batch_file);
    } else {
        fs::remove(board_ / "ZMODEM-D.BAT");
    }

    auto bob = log_in("BOB", "JONES");
    CallerLine& line = bob->line;
    answer(line, kPrompt, "1");
    answer(line, kContinue, "");
    answer(line, "[K]ill or [D]ownload : ", "D");
    answer(line, "Selection: ", kZmodem.choice);
    ASSERT_TRUE(line.wait_for("Start your Downloading Now !"));
    ASSERT_TRUE(line.wait_for(std::string(failure.returned) + failure.warning))
        << last_received(line.unmatched());
    quit(*bob);
    // After the pause the scan has ended at once: no end-of-scan pause before the menu.
    std::optional<std::string> after = up_to_main_menu(line.received(), failure.returned);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->find(kContinue), std::string::npos) << last_received(*after);

    EXPECT_EQ(read_file(board_ / "MESSAGES.DAT"), base_);
    EXPECT_EQ(read_file(board_ / "NOTES.TXT"), original_);
    EXPECT_TRUE(listing(inbox()).empty());
}

struct FailedUpload {
    const char* name;
    std::optional<std::string> batch_file;  // XMODEM-U.BAT's contents; none: no such file
    const char* returned;
    const char* warning;
};
void PrintTo(const FailedUpload& failure, std::ostream* out) {
    *out << failure.name;
}

class TransferFailedUploadTest : public TransferTest,
                                 public ::testing::WithParamInterface<FailedUpload> {};

INSTANTIATE_TEST_SUITE_P(
    BatchFiles, TransferFailedUploadTest,
    ::testing::Values(FailedUpload{"ExitCode3", "#!/bin/sh\nexit 3\n",
                                   "Protocol Program Returned an ErrorLevel of 3\r\n",
                                   "Warning: Error Uploading! Error:  3\r\n"},
                      FailedUpload{"Missing", std::nullopt,
                                   "Protocol Program Returned an ErrorLevel of -254\r\n",
                                   "Warning: Error Uploading! Error: -254\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(TransferFailedUploadTest, CallerIsToldAndNothingIsPosted) {
    const FailedUpload& failure = GetParam();
    if (failure.batch_file) {
        install_batch_file("XMODEM-U.BAT", *failure.batch_file);
    } else {
        fs::remove(board_ / "XMODEM-U.BAT");
    }
    const std::set<std::string> before = listing(board_);

    auto alice = log_in("ALICE", "SMITH");
    CallerLine& line = alice->line;
    fill_in_form(line, "BOB JONES", "NOTES.TXT");
    answer(line, "Selection: ", kXmodem.choice);
    ASSERT_TRUE(line.wait_for("Start your Uploading Now !"));
    ASSERT_TRUE(line.wait_for(std::string(failure.returned) + failure.warning))
        << last_received(line.unmatched());
    quit(*alice);
    // Straight back to the main menu: no editor.
    std::optional<std::string> after = up_to_main_menu(line.received(), failure.returned);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->find("01] "), std::string::npos) << last_received(*after);

    EXPECT_EQ(listing(board_), before);
}

struct RefusedName {
    const char* name;
    const char* typed;
    const char* warning;
};
void PrintTo(const RefusedName& refused, std::ostream* out) {
    *out << refused.typed;
}

constexpr const char* kInvalidName =
    "Warning: Invalid File Name. Use a plain name of up to 12 characters.";
constexpr const char* kExists = "Warning: File Already Exists. You'll have to Restart Again.";

class TransferRefusedNameTest : public TransferTest,
                                public ::testing::WithParamInterface<RefusedName> {};

INSTANTIATE_TEST_SUITE_P(
    Names, TransferRefusedNameTest,
    ::testing::Values(RefusedName{"ParentDirectory", "../x", kInvalidName},
                      RefusedName{"AbsolutePath", "/etc/passwd", kInvalidName},
                      RefusedName{"MessageBaseFile", "MESSAGES.DAT", kInvalidName},
                      RefusedName{"BatchFile", "zmodem-d.bat", kInvalidName},
                      RefusedName{"ThirteenCharacters", "ABCDEFGHI.TXT", kInvalidName},
                      RefusedName{"ExistingFileInOtherCase", "keep.txt", kExists}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(TransferRefusedNameTest, NothingIsReceivedNorChanged) {
    const RefusedName& refused = GetParam();
    write_file(board_ / "KEEP.TXT", "the sysop's own file\n");
    const std::string passwd = read_file("/etc/passwd");
    std::set<std::string> before = listing(board_);

    auto alice = log_in("ALICE", "SMITH");
    CallerLine& line = alice->line;
    fill_in_form(line, "BOB JONES", refused.typed);
    ASSERT_TRUE(line.wait_for(refused.warning)) << last_received(line.unmatched());
    answer(line, kContinue, "");
    quit(*alice);
    EXPECT_EQ(line.received().find("Please select a Protocol."), std::string::npos);

    EXPECT_EQ(listing(board_), before);
    EXPECT_EQ(read_file(board_ / "KEEP.TXT"), "the sysop's own file\n");
    // "../x" would be here, beside the board directory.
    EXPECT_EQ(listing(root_), (std::set<std::string>{"ALICE.DEF", "board", "inbox", "outbox"}));
    EXPECT_EQ(read_file("/etc/passwd"), passwd);
}

// A Zmodem sender names its files itself. Whatever name it sends, only the file named on the
// form may arrive; a sender's batch file never lands where the door would run it.
TEST_F(TransferTest, SenderCannotPlaceAFileUnderAnotherName) {
    // With no ZMODEM-D.BAT of its own, the door would run an arrived zmodem-d.bat.
    fs::remove(board_ / "ZMODEM-D.BAT");
    write_file(outbox() / "zmodem-d.bat", "#!/bin/sh\necho caller was here > ../owned\n");
    const std::set<std::string> before = listing(board_);

    auto alice = log_in("ALICE", "SMITH");
    CallerLine& line = alice->line;
    fill_in_form(line, "BOB JONES", "NOTES.TXT");
    answer(line, "Selection: ", kZmodem.choice);
    ASSERT_TRUE(line.wait_for("Start your Uploading Now !"));
    const std::string shown =
        run_on_line(*alice, {"sz", "--binary", "--", "zmodem-d.bat"}, outbox(), kPrompt);
    EXPECT_NE(shown.find("Protocol Program Returned an ErrorLevel of 1\r\n"
                         "Warning: Error Uploading! Error:  1\r\n"),
              std::string::npos)
        << last_received(shown);
    leave(*alice);

    EXPECT_EQ(listing(board_), before);
    EXPECT_FALSE(fs::exists(board_ / "MESSAGES.DAT"));
}

}  // namespace
}  // namespace parcelon::e2e
