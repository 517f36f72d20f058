// The real door on a socket that a board serves: the board runs telnet (or ssh) with the caller
// itself and hands the door a connection that carries the caller's bytes as they are, either as
// the DOOR32.SYS handle or as a port the board listens on for the door to connect back to. The
// test plays the board. Also what such a board's handoff must not leak: the caller's bytes as
// the sysop's keys, and the board's descriptors to a protocol program.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/board_log.h"
#include "e2e/caller_keys.h"
#include "e2e/caller_program.h"
#include "e2e/door_harness.h"
#include "e2e/fault_board.h"
#include "e2e/lrzsz_protocols.h"
#include "e2e/parcel_trip.h"
#include "e2e/telnet_caller.h"
#include "platform/fake_platform.h"
#include "platform/socket_pair.h"

namespace parcelon::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kReturning = "Returning Back to the Bulletin Board";

std::string end_reason(const BoardDir& board) {
    for (auto& line : log_of(board)) {
        if (line["event"] == "end") {
            return line["reason"] + (line.count("notice") ? ": " + line["notice"] : "");
        }
    }
    return "(none)";
}

// The board's end of a plain connection to the door: what the board passes on from the caller
// and back, byte for byte.
class BoardSide {
  public:
    explicit BoardSide(int fd) : fd_(fd) {}

    void send(std::string_view bytes) const {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Reads until `text` has arrived after the previous match, or the deadline.
    bool wait_for(std::string_view text, milliseconds timeout = kPatience) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            if (const size_t at = received_.find(text, search_from_); at != std::string::npos) {
                search_from_ = at + text.size();
                return true;
            }
            if (!read_some(deadline)) {
                return false;
            }
        }
    }
    const std::string& received() const { return received_; }
    std::string unmatched() const { return received_.substr(search_from_); }

    // Runs the caller's `argv` (lrzsz) on a pseudo-terminal of its own, relayed to the
    // connection as it is, until it ends and the door has sent `next_screen`; what the door sent
    // meanwhile is received too.
    std::optional<int> run_program(std::vector<std::string> argv, const std::string& cwd,
                                   const std::string& log, std::string_view next_screen) {
        CallerProgram program(std::move(argv), cwd, fd_, log);
        const std::optional<int> code = program.finish(kTransferPatience, next_screen);
        received_ += program.door_output();
        return code;
    }

  private:
    bool read_some(Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        pollfd ready{fd_, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char bytes[65536];
        const ssize_t got = ::recv(fd_, bytes, sizeof bytes, 0);
        if (got <= 0) {
            return false;
        }
        received_.append(bytes, static_cast<size_t>(got));
        return true;
    }

    int fd_;
    std::string received_;
    size_t search_from_ = 0;
};

// How the board hands the door the connection.
enum class Handoff {
    kDoor32,         // DOOR32.SYS comm type 2, the handle inherited
    kSocketSetting,  // an RBBS drop file and PARCELON_COM1=socket:FD
};

// The door started by the board for `name` on a plain connection, in plain text.
struct PlainDoor {
    PlainDoor(const BoardDir& board, const std::string& name, Handoff handoff = Handoff::kDoor32,
              std::vector<std::pair<std::string, std::string>> env = {})
        : sockets(testing::SocketPair::tcp()), caller(sockets.client()) {
        DoorProcess::Options options;
        options.cwd = board.path();
        options.env = {{"PARCELON_CHARSET", "cp437"}};
        options.env.insert(options.env.end(), env.begin(), env.end());
        if (handoff == Handoff::kDoor32) {
            board.write("DOOR32.SYS", door32_file(kDoorFd, name, name, 0));
            options.argv = {door_binary(), board.file("DOOR32.SYS")};
        } else {
            RbbsCaller rbbs;
            rbbs.first_name = name.substr(0, name.find(' '));
            rbbs.last_name = name.substr(name.find(' ') + 1);
            rbbs.graphics = "0";
            board.write("DORINFO1.DEF", rbbs_drop_file(rbbs));
            options.argv = {door_binary(), board.file("DORINFO1.DEF"), "RBBS"};
            options.env.emplace_back("PARCELON_COM1", "socket:" + std::to_string(kDoorFd));
        }
        options.inherit = {{sockets.door(), kDoorFd}};
        if (sockets.ok()) {
            door.emplace(options);
        }
    }

    void transfer(std::vector<std::string> argv, const BoardDir& cwd, const std::string& result) {
        const std::string log = cwd.file("lrzsz.log");
        expect_transfer_done(
            caller, caller.run_program(std::move(argv), cwd.path(), log, kContinue), log, result);
    }

    void quit() {
        answer(caller, kPrompt, "3");
        EXPECT_EQ(door->wait_exit(kPatience), 0) << last_received(caller.unmatched());
    }

    testing::SocketPair sockets;
    BoardSide caller;
    std::optional<DoorProcess> door;
};

struct EnterCase {
    const char* name;
    Handoff handoff;
    std::string enter;
};

void PrintTo(const EnterCase& c, std::ostream* out) { *out << c.name; }

// Each case a test of its own: the invalid choice's pause runs in all of them at once.
class PlainSocketEnter : public ::testing::TestWithParam<EnterCase> {};

INSTANTIATE_TEST_SUITE_P(
    Handoffs, PlainSocketEnter,
    ::testing::Values(EnterCase{"Door32Cr", Handoff::kDoor32, "\r"},
                      EnterCase{"Door32CrNul", Handoff::kDoor32, std::string("\r\0", 2)},
                      EnterCase{"Door32CrLf", Handoff::kDoor32, "\r\n"},
                      EnterCase{"SocketSettingCrLf", Handoff::kSocketSetting, "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(PlainSocketEnter, NoTelnetReachesTheCallerAndEnterCountsOnce) {
    const EnterCase& c = GetParam();
    BoardDir board;
    PlainDoor s(board, "Ann Lee", c.handoff);
    ASSERT_TRUE(s.door);
    ASSERT_TRUE(s.caller.wait_for(kPrompt)) << last_received(s.caller.received());
    // No negotiation, and no wait for a terminal type that never comes.
    EXPECT_EQ(s.caller.received().find('\xff'), std::string::npos)
        << last_received(s.caller.received());
    // An invalid choice first: an Enter counted twice would show the menu a third time.
    type(s.caller, "9");
    s.caller.send(c.enter);
    ASSERT_TRUE(s.caller.wait_for("Invalid Choice. Try Again."));
    ASSERT_TRUE(s.caller.wait_for(kPrompt));
    type(s.caller, "3");
    s.caller.send(c.enter);
    ASSERT_TRUE(s.caller.wait_for(kReturning)) << last_received(s.caller.unmatched());
    EXPECT_EQ(s.door->wait_exit(kPatience), 0);
    EXPECT_EQ(s.caller.unmatched().find("Invalid Choice"), std::string::npos);
    EXPECT_EQ(end_reason(board), "quit");
    // The door has gone; the board's descriptor still reaches the caller.
    const std::string back = "back at the board";
    ASSERT_EQ(::send(s.sockets.door(), back.data(), back.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(back.size()));
    EXPECT_TRUE(s.caller.wait_for(back));
}

// A file full of byte 255, which a door speaking telnet to a board that does not would double
// on the way down and take for commands on the way up.
TEST(PlainSocket, ZmodemCarriesAFileOfByte255BothWays) {
    BoardDir board;
    install_demo_batch_files(board, {"ZMODEM-D.BAT", "ZMODEM-U.BAT"});
    BoardDir outbox;
    BoardDir inbox;
    std::string original(70'000, '\xff');
    for (int value = 0; value < 256; ++value) {
        original += static_cast<char>(value);
        original += '\xff';
    }
    outbox.write("ALLFF.BIN", original);
    const Parcel parcel{"Ann Lee", "Bob Jones", "Byte 255", "ALLFF.BIN", "All of it 255."};
    ASSERT_NO_FATAL_FAILURE(leave_parcel<PlainDoor>(board, parcel, kZmodem, outbox));
    ASSERT_EQ(board.read("ALLFF.BIN"), original);
    ASSERT_NO_FATAL_FAILURE(fetch_parcel<PlainDoor>(board, parcel, kZmodem, inbox));
    EXPECT_EQ(inbox.read("ALLFF.BIN"), original);
}

// A listening socket on 127.0.0.1 with a port of the system's choosing.
struct Listener {
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            listen(fd, 1) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
    }
    ~Listener() {
        testing::close_fd(fd);
    }
    // The door's connection, or -1 when none came within `timeout`.
    int accept_within(milliseconds timeout) const {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) {
            return -1;
        }
        return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }

    int fd = -1;
    int port = 0;
};

DoorProcess::Options connect_back_door(const BoardDir& board, const std::string& setting) {
    RbbsCaller rbbs;
    rbbs.graphics = "0";
    board.write("DORINFO1.DEF", rbbs_drop_file(rbbs));
    DoorProcess::Options options;
    options.argv = {door_binary(), board.file("DORINFO1.DEF"), "RBBS"};
    options.cwd = board.path();
    options.env = {{"PARCELON_CHARSET", "cp437"}, {"PARCELON_COM1", setting}};
    return options;
}

TEST(ConnectBack, TheDoorConnectsToThePortTheBoardListensOn) {
    BoardDir board;
    Listener listener;
    ASSERT_NE(listener.port, 0);
    DoorProcess door(
        connect_back_door(board, "tcp:127.0.0.1:" + std::to_string(listener.port)));
    const int connection = listener.accept_within(milliseconds(5'000));
    ASSERT_GE(connection, 0) << "the door did not connect";
    BoardSide caller(connection);
    ASSERT_TRUE(caller.wait_for(kPrompt)) << last_received(caller.received());
    EXPECT_EQ(caller.received().find('\xff'), std::string::npos);
    reply(caller, "3");
    ASSERT_TRUE(caller.wait_for(kReturning)) << last_received(caller.unmatched());
    EXPECT_EQ(door.wait_exit(kPatience), 0);
    EXPECT_EQ(end_reason(board), "quit");
    ::close(connection);
}

TEST(ConnectBack, APortNobodyListensOnEndsTheRunWithOneNoticeNamingTheSetting) {
    BoardDir board;
    int port = 0;
    {
        // A port that was free a moment ago and has no listener now.
        Listener gone;
        port = gone.port;
    }
    ASSERT_NE(port, 0);
    const std::string setting = "tcp:127.0.0.1:" + std::to_string(port);
    DoorProcess door(connect_back_door(board, setting));
    EXPECT_EQ(door.wait_exit(milliseconds(5'000)), 0);
    EXPECT_EQ(end_reason(board),
              "start-failed: Cannot open the caller's line, port 1 (setting PARCELON_COM1, "
              "device " + setting + "): Connection refused.");
}

// A board that hands the door the caller's connection on standard input and output and names
// it again as a descriptor of its own: the caller's Alt-U, Alt-U and Alt-H are no sysop's keys,
// and the sysop's screen is not drawn on the caller's terminal.
TEST(SysopKeys, TheCallersBytesOnStandardInputAreNoSysopsKeys) {
    struct Case {
        const char* what;
        bool terminal;  // the connection is a terminal (comm type 1), else a socket (type 2)
    };
    for (const Case c : {Case{"a socket", false}, Case{"a terminal", true}}) {
        SCOPED_TRACE(c.what);
        BoardDir board;
        testing::SocketPair sockets = testing::SocketPair::tcp();
        CallerLine terminal;
        std::string door32 = door32_file(kDoorFd, "Ann Lee", "ANN", 0);
        DoorProcess::Options options;
        options.cwd = board.path();
        options.env = {{"PARCELON_CHARSET", "cp437"}};
        if (c.terminal) {
            door32[0] = '1';
            options.terminal_fd = terminal.device_fd();
            options.inherit = {{terminal.device_fd(), kDoorFd}};
        } else {
            options.stdin_fd = options.stdout_fd = sockets.door();
            options.inherit = {{sockets.door(), kDoorFd}};
        }
        board.write("DOOR32.SYS", door32);
        options.argv = {door_binary(), board.file("DOOR32.SYS")};
        DoorProcess door(options);
        BoardSide socket_caller(sockets.client());
        auto at_prompt = [&] {
            return c.terminal ? terminal.wait_for(kPrompt) : socket_caller.wait_for(kPrompt);
        };
        auto send = [&](std::string_view keys) {
            if (c.terminal) {
                terminal.send(keys);
            } else {
                socket_caller.send(keys);
            }
        };
        ASSERT_TRUE(at_prompt());
        for (const char* keys : {"\x1bu", "\x1bu", "\x1bh"}) {
            send(keys);
            std::this_thread::sleep_for(milliseconds(150));
        }
        if (c.terminal) {
            reply(terminal, "3");
        } else {
            reply(socket_caller, "3");
        }
        EXPECT_EQ(door.wait_exit(kPatience, c.terminal ? &terminal : nullptr), 0);
        EXPECT_EQ(end_reason(board), "quit");
        for (auto& line : log_of(board)) {
            EXPECT_NE(line["event"], "time") << "a caller's key changed the allowance";
        }
        const std::string& received = c.terminal ? terminal.received() : socket_caller.received();
        EXPECT_EQ(received.find("The Sysop has ended your session."), std::string::npos);
        // Nor is the caller's terminal the sysop's screen: its status bar never reaches it.
        EXPECT_EQ(received.find("Remote"), std::string::npos) << last_received(received);
    }
}

// A client that stops reading: the door's output waits for the socket, and the sysop's Alt-H
// still ends the session at once.
TEST(PlainSocket, TheSysopsAltHEndsTheSessionWhileTheClientReadsNothing) {
    BoardDir board;
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // The board's side of the connection takes little: a few of the door's writes fill it.
    const int smallest = 1;
    ASSERT_EQ(setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest), 0);
    CallerLine sysop;
    sysop.set_size(80, 25);
    board.write("DOOR32.SYS", door32_file(kDoorFd, "Ann Lee", "ANN", 0));
    DoorProcess::Options options;
    options.argv = {door_binary(), board.file("DOOR32.SYS")};
    options.cwd = board.path();
    options.env = {{"PARCELON_CHARSET", "cp437"}, {"TERM", "screen"}};
    options.terminal_fd = sysop.device_fd();
    options.inherit = {{fds[0], kDoorFd}};
    DoorProcess door(options);
    BoardSide caller(fds[1]);
    ASSERT_TRUE(caller.wait_for(kPrompt)) << last_received(caller.received());
    // Keys whose echoes nobody reads, each a write of its own.
    for (int i = 0; i < 60; ++i) {
        caller.send("1");
        sysop.collect_for(milliseconds(20));
    }
    sysop.collect_for(milliseconds(1'000));
    int unread = 0;
    ASSERT_EQ(ioctl(fds[1], FIONREAD, &unread), 0);
    ASSERT_LT(unread, 60) << "every echo got through; nothing was held";
    sysop.send("\x1bh");
    const auto pressed = Clock::now();
    std::optional<int> code;
    while (!code && Clock::now() - pressed < kPatience) {
        sysop.collect_ready();
        code = door.wait_exit(milliseconds(50));
    }
    EXPECT_EQ(code, 0);
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(Clock::now() - pressed).count(), 1'000);
    EXPECT_EQ(end_reason(board), "sysop");
    ::close(fds[0]);
    ::close(fds[1]);
}

// A protocol batch file sees its standard input, output and error and nothing else: not the
// caller's connection that the board left open for the door, not the board's other descriptors.
TEST(ProtocolDescriptors, ABatchFileGetsOnlyItsThree) {
    BoardDir board;
    // The listing goes to the caller, as a protocol's data would: a redirection would have the
    // shell keep copies of its own descriptors.
    install_batch_file(board, "ZMODEM-U.BAT", "#!/bin/sh\nls -l /proc/self/fd\nexit 1\n");
    BoardDir other;
    other.write("LEFT.TXT", "left open by the board");
    const int left_open = ::open(other.file("LEFT.TXT").c_str(), O_RDONLY);
    ASSERT_GE(left_open, 0);
    std::string listing;
    {
        testing::SocketPair sockets = testing::SocketPair::tcp();
        board.write("DOOR32.SYS", door32_file(kDoorFd, "Ann Lee", "ANN", 0));
        DoorProcess::Options options;
        options.argv = {door_binary(), board.file("DOOR32.SYS")};
        options.cwd = board.path();
        options.env = {{"PARCELON_CHARSET", "cp437"}};
        options.inherit = {{sockets.door(), kDoorFd}, {left_open, 9}};
        DoorProcess door(options);
        BoardSide caller(sockets.client());
        answer(caller, kPrompt, "2");
        answer(caller, "  To: ", "Bob Jones");
        answer(caller, "Subj: ", "Descriptors");
        answer(caller, "File: ", "FDS.BIN");
        answer(caller, "Selection: ", kZmodem.choice);
        const std::string start = "Start your Uploading Now !";
        ASSERT_TRUE(caller.wait_for(start));
        ASSERT_TRUE(caller.wait_for("Protocol Program Returned an ErrorLevel of 1"))
            << last_received(caller.unmatched());
        // The listing may come in the same piece as the line before it.
        listing = caller.received().substr(caller.received().find(start) + start.size());
        answer(caller, kPrompt, "3");
        EXPECT_EQ(door.wait_exit(kPatience), 0);
    }
    ::close(left_open);
    ASSERT_NE(listing.find(" 0 -> "), std::string::npos) << listing;
    std::vector<std::string> numbers;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        const size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) {
            continue;  // "total 0"
        }
        // The directory ls has open to list it.
        if (line.find("/proc/", arrow) != std::string::npos) {
            continue;
        }
        const size_t start = line.rfind(' ', arrow - 1) + 1;
        numbers.push_back(line.substr(start, arrow - start));
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"0", "1", "2"})) << listing;
}

}  // namespace
}  // namespace parcelon::e2e
