/*
 * Exercises a line that carries raw bytes over a TCP socket, both on a descriptor it inherits and
 * on a connection it makes itself. The test plays both ends without a second thread: it writes as
 * the client, reads through the line, and calls drive_output after send to get queued output onto
 * the socket. Telnet command bytes are sent on purpose, as they must cross unchanged and
 * unanswered. The other tests settle what counts as a hang-up, which errno each failed open gives,
 * and that closing ends a connection the line made but leaves an inherited descriptor open.
 */
#include "platform/line/socket_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/line/line_output.h"
#include "platform/line/posix_line.h"
#include "platform/pty_pair.h"
#include "platform/socket_pair.h"

namespace parcelon::platform {
namespace {

using testing::close_fd;
using testing::drive_output;
using testing::now_ms;
using testing::SocketPair;

// What the line gives within `timeout_ms`, up to `count` bytes.
std::string line_receives(Line& line, size_t count, int timeout_ms = 2'000) {
    std::string got;
    const int64_t end = now_ms() + timeout_ms;
    // Reading comes before polling, so bytes that are ready at once cost no wait. Polls last at
    // most 50 ms, so the deadline is looked at again even when nothing arrives.
    while (got.size() < count && now_ms() < end) {
        char bytes[4096];
        const size_t taken = line.receive(bytes, sizeof bytes);
        got.append(bytes, taken);
        if (taken == 0 && line.wait_fd() >= 0) {
            pollfd ready{line.wait_fd(), POLLIN, 0};
            poll(&ready, 1, 50);
        } else if (taken == 0) {
            // No bytes and no descriptor to wait on, as after a hang-up: nothing more can come, so
            // the loop ends before the timeout.
            break;
        }
    }
    return got;
}

std::string every_byte_value() {
    std::string bytes;
    for (int round = 0; round < 4; ++round) {
        for (int value = 0; value < 256; ++value) {
            bytes += static_cast<char>(value);
        }
        // Bytes a telnet line would act on: a doubled 255, a request for option 24 and a CR
        // without LF. With the CR NUL below the whole is 4 * 256 + 8 + 2 = 1,034 bytes.
        bytes += "\xff\xff\xfb\x01\xff\xfd\x18\r";
        // The length is given because the NUL would otherwise end the literal after the CR.
        bytes += std::string("\r\0", 2);
    }
    return bytes;
}

TEST(SocketLine, BytesPassAsTheyAreBothWaysAndNothingIsNegotiated) {
    SocketPair sockets = SocketPair::tcp();
    ASSERT_TRUE(sockets.ok());
    PosixLine line;
    ASSERT_EQ(line.open_inherited(Line::Inherited::kPlainSocket, sockets.door(), 1), 0);
    // Read before the test sends anything, so offers like those a telnet line makes at open would
    // show up here.
    EXPECT_EQ(sockets.client_reads(SIZE_MAX, 200), "") << "the line said something of its own";
    const std::string bytes = every_byte_value();
    line.send(bytes);
    drive_output(line, 2'000);
    EXPECT_EQ(sockets.client_reads(bytes.size()), bytes);
    sockets.client_writes(bytes);
    EXPECT_EQ(line_receives(line, bytes.size()), bytes);
    // The bytes just received hold telnet sequences, yet they must not change what the line
    // reports about its caller.
    EXPECT_FALSE(line.caller_echoes());
    EXPECT_EQ(line.terminal_type(), "");
}

TEST(SocketLine, TheOtherSideGoingIsAHangUp) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        SocketPair sockets = SocketPair::tcp();
        SocketLine line;
        ASSERT_EQ(line.open_socket(sockets.door()), 0);
        sockets.client_writes("1");
        EXPECT_EQ(line_receives(line, 1), "1");
        line.send("unread");
        if (reset) {
            sockets.client_resets();
        } else {
            sockets.client_hangs_up();
        }
        EXPECT_EQ(line_receives(line, 1), "");
        // The first sends after the other side has gone may still succeed, as TCP can learn of it
        // only from the answer to a send. Repeating gives that answer time to arrive, and the
        // limit of 100 ends the loop if the loss is never noticed.
        for (int i = 0; i < 100 && !line.carrier_lost(); ++i) {
            line.send(std::string(4096, 'x'));
        }
        EXPECT_TRUE(line.carrier_lost());
        EXPECT_EQ(line.wait_fd(), -1);
    }
}

TEST(SocketLine, ADescriptorThatIsNoConnectedStreamSocketIsRefused) {
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    const int unconnected = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int datagram = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct Case {
        const char* what;
        int fd;
        int error;
    };
    // The datagram socket is not connected either, yet EPROTOTYPE is expected: the kind of socket
    // has to be judged before its connection. The first case relies on descriptor 900 not being
    // open in the test process.
    for (const Case& c : {Case{"not open", 900, EBADF}, Case{"a pipe", pipe_fds[0], ENOTSOCK},
                          Case{"not connected", unconnected, ENOTCONN},
                          Case{"datagrams", datagram, EPROTOTYPE}}) {
        SocketLine line;
        EXPECT_EQ(line.open_socket(c.fd), c.error) << c.what;
        EXPECT_FALSE(line.is_open()) << c.what;
    }
    for (int fd : {pipe_fds[0], pipe_fds[1], unconnected, datagram}) {
        close(fd);
    }
}

// A listening socket on 127.0.0.1 with a port of the system's choosing.
struct Listener {
    explicit Listener(int backlog = 1) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address asks for port 0, which lets the system choose; getsockname then reads
        // the choice back. If any of the three calls fails, port stays empty, and that is how a
        // test can tell.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            listen(fd, backlog) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = std::to_string(ntohs(address.sin_port));
        }
    }
    ~Listener() { close_fd(fd); }

    int fd = -1;
    std::string port;
};

TEST(SocketLine, ConnectsToThePortTheBoardListensOnAndClosesItsConnection) {
    Listener board;
    ASSERT_FALSE(board.port.empty());
    SocketLine line;
    ASSERT_EQ(line.connect_to("127.0.0.1", board.port), 0);
    // The kernel completes the handshake from the listen queue, so connect_to can succeed before
    // anyone accepts, and one thread can play both sides.
    const int accepted = accept4(board.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    // Without this flag a program started from here would inherit the connection and keep it open
    // after the line closes.
    EXPECT_EQ(fcntl(line.wait_fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    line.send("\xff menu");
    drive_output(line, 2'000);
    char bytes[16];
    // 255 and the five bytes of " menu" make 6; doubling the 255 as telnet does would make 7.
    EXPECT_EQ(recv(accepted, bytes, sizeof bytes, 0), 6);
    line.close();
    // The door's end is gone with the line: the board reads the end of the stream.
    pollfd ready{accepted, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 2'000), 1);
    EXPECT_EQ(recv(accepted, bytes, sizeof bytes, 0), 0);
    close(accepted);
}

TEST(SocketLine, ABoardThatRefusesOrDoesNotAnswerIsSaidSo) {
    // A port with no listener now; and a listener whose queue is full, which answers nothing.
    std::string closed_port;
    {
        // The destructor closes the listener at the end of the block, which leaves the number of a
        // port nobody listens on.
        Listener gone;
        closed_port = gone.port;
    }
    Listener full(0);
    std::vector<int> waiting;
    // Nobody accepts on this listener, so these connections take up its queue. They are
    // non-blocking because most could never complete, and they stay open until the end so that the
    // queue is still full when the line tries.
    for (int i = 0; i < 8; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(std::stoi(full.port)));
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        waiting.push_back(fd);
    }
    struct Case {
        const char* what;
        std::string host;
        std::string port;
        int error;
    };
    const Case cases[] = {
        {"refused", "127.0.0.1", closed_port, ECONNREFUSED},
        {"no answer", "127.0.0.1", full.port, ETIMEDOUT},
    };
    for (const Case& c : cases) {
        SocketLine line;
        const int64_t start = now_ms();
        // The line may wait 300 ms here; the bound of 2,000 ms allows for a slow machine while
        // still showing that the given timeout was used.
        EXPECT_EQ(line.connect_to(c.host, c.port, 300), c.error) << c.what;
        EXPECT_LT(now_ms() - start, 2'000) << c.what;
        EXPECT_FALSE(line.is_open()) << c.what;
    }
    for (int& fd : waiting) {
        close_fd(fd);
    }
}

TEST(SocketLine, ThePortsSettingPicksThePlainSocket) {
    SocketPair sockets = SocketPair::tcp();
    // The settings go by port number: the third entry is the one that open uses for port 3.
    PosixLine line({"", "", "socket:" + std::to_string(sockets.door())});
    ASSERT_EQ(line.open(3, 0, 8, 0, 0, 1), 0);
    EXPECT_EQ(line.wait_fd(), sockets.door());
    line.send("\xff\xfb\x01");
    drive_output(line, 2'000);
    // These three bytes would be a telnet offer to echo. On a plain socket they arrive as they
    // were sent, with the 255 not doubled.
    EXPECT_EQ(sockets.client_reads(3), "\xff\xfb\x01");
    line.close();
    // The inherited descriptor stays the board's.
    sockets.client_writes("still there");
    char bytes[32];
    // "still there" is 11 bytes. Reading them from the door's descriptor shows that it is still
    // open and connected, and MSG_DONTWAIT makes missing data an error instead of a hang.
    EXPECT_EQ(::recv(sockets.door(), bytes, sizeof bytes, MSG_DONTWAIT), 11);
}

}  // namespace
}  // namespace parcelon::platform
