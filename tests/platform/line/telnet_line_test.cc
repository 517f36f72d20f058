// The telnet line on real sockets: the test plays the caller's telnet client on the other end.
#include "platform/line/telnet_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/line/line_output.h"
#include "platform/line/posix_line.h"
#include "platform/pty_pair.h"
#include "platform/socket_pair.h"

namespace parcelon::platform {
namespace {

using testing::drive_output;
using testing::now_ms;
using testing::SocketPair;

// Telnet commands and options, as the client writes them.
constexpr std::string_view kIac = "\xff";
// The option is added as a char, not as a C string, so option 0 (kBinary) is kept and each such
// command is exactly three bytes.
std::string will(char option) {
    return std::string("\xff\xfb") + option;
}
std::string wont(char option) {
    return std::string("\xff\xfc") + option;
}
std::string do_(char option) {
    return std::string("\xff\xfd") + option;
}
std::string dont(char option) {
    return std::string("\xff\xfe") + option;
}
// Option codes in decimal, while the literals in this file use hex: 24 is \x18 and 31 is \x1f.
constexpr char kBinary = 0;
constexpr char kEcho = 1;
constexpr char kSga = 3;
constexpr char kTtype = 24;
constexpr char kNaws = 31;
constexpr char kLinemode = 34;
constexpr char kNewEnviron = 39;

// A subnegotiation: 255 250, option 24, the byte 0 for "is", the name, then 255 240 to end it. The
// length 4 is needed because that 0 would cut the literal short. "ANSI" gives 4 + 4 + 2 = 10
// bytes.
std::string terminal_type_is(std::string_view name) {
    return std::string("\xff\xfa\x18\x00", 4) + std::string(name) + "\xff\xf0";
}

// What the door offers and asks for at open, in order.
const std::string kOffers =
    will(kEcho) + will(kSga) + do_(kSga) + will(kBinary) + do_(kBinary) + do_(kTtype);
// The door's question in the same frame, with 1 for "send" where the client's answer has 0.
const std::string kTerminalTypeSend = "\xff\xfa\x18\x01\xff\xf0";
// A client that agrees to everything the door asks and names its terminal.
const std::string kAgreeing = do_(kEcho) + do_(kSga) + will(kSga) + do_(kBinary) + will(kBinary) +
                              will(kTtype) + terminal_type_is("XTERM-256COLOR");

// Holds 255 once and a CR that is followed by 14, not LF, so it covers both bytes that telnet may
// treat specially in data.
std::string all_bytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        bytes.push_back(static_cast<char>(b));
    }
    return bytes;
}

// The form data takes on the wire: each 255 is written twice so that it is not read as the start
// of a command. The 256 bytes of all_bytes become 257.
std::string doubled_iac(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        out.push_back(c);
        if (c == '\xff') {
            out.push_back(c);
        }
    }
    return out;
}

// Everything the line receives within `timeout_ms`, up to `count` bytes.
std::string line_receives(Line& line, size_t count, int timeout_ms = 2000) {
    std::string text;
    const int64_t end = now_ms() + timeout_ms;
    while (text.size() < count && !line.carrier_lost()) {
        char bytes[1024];
        // Asks for no more than is still missing, so bytes beyond `count` stay with the line for
        // the next call. Tests below depend on this when they read a message in two parts.
        const size_t got = line.receive(bytes, std::min(sizeof bytes, count - text.size()));
        if (got > 0) {
            text.append(bytes, got);
            continue;
        }
        const int64_t left = end - now_ms();
        // Checked only after a read gave nothing, so bytes that are already there are returned
        // even when the time is up.
        if (left <= 0 || line.wait_fd() < 0) {
            break;
        }
        pollfd ready{line.wait_fd(), POLLIN, 0};
        poll(&ready, 1, static_cast<int>(left));
    }
    return text;
}

class TelnetLineTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(sockets.ok()); }
    // Opens the line with the client's answers already on their way.
    void open_with(std::string_view answers) {
        // The answers must be written before open, because open itself waits for the terminal type
        // and no other thread could answer meanwhile.
        sockets.client_writes(answers);
        ASSERT_EQ(line.open(1, 0, 8, 0, 0, 1), 0);
        ASSERT_TRUE(line.is_open());
    }

    // Must stay declared before `line`, whose initializer takes the door's descriptor from it.
    // Destruction runs the other way round, so the line goes first.
    SocketPair sockets;
    TelnetLine line{sockets.door()};
};

TEST(TelnetSocketCheck, AnythingButAConnectedStreamSocketIsRefusedByName) {
    SocketPair connected;
    SocketPair tcp = SocketPair::tcp();
    ASSERT_TRUE(connected.ok() && tcp.ok());
    // Both good sockets get their terminal type in advance, so that opening them below need not
    // wait for one.
    connected.client_writes(will(kTtype) + terminal_type_is("VT100"));
    tcp.client_writes(will(kTtype) + terminal_type_is("VT100"));
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    int file = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int datagram = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int unconnected = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(listen(listening, 1), 0);
    // A number far above any the process holds, so that nothing opened later takes it.
    int closed = fcntl(file, F_DUPFD_CLOEXEC, 900);
    ::close(closed);

    struct Case {
        const char* what;
        int fd;
        int expected;
    };
    const Case cases[] = {
        {"a socket pair", connected.door(), 0},
        {"a TCP connection", tcp.door(), 0},
        {"no descriptor", -1, EBADF},
        {"a closed descriptor", closed, EBADF},
        {"a pipe", pipe_fds[0], ENOTSOCK},
        {"a device", file, ENOTSOCK},
        {"a datagram socket", datagram, EPROTOTYPE},
        {"an unconnected socket", unconnected, ENOTCONN},
        {"a listening socket", listening, ENOTCONN},
    };
    for (const Case& c : cases) {
        // The check alone and a full open must give the same error for the same descriptor. The
        // datagram socket has no peer either, so EPROTOTYPE shows that the type is looked at
        // before the connection.
        EXPECT_EQ(TelnetLine::check_socket(c.fd), c.expected) << c.what;
        TelnetLine line(c.fd);
        EXPECT_EQ(line.open(1, 0, 8, 0, 0, 1), c.expected) << c.what;
        EXPECT_EQ(line.is_open(), c.expected == 0) << c.what;
        // Also runs after a refused open, so close has to cope with a line that never opened.
        line.close();
    }
    for (int fd : {pipe_fds[0], pipe_fds[1], file, datagram, unconnected, listening}) {
        ::close(fd);
    }
}

TEST_F(TelnetLineTest, OffersAndAsksThenLearnsTheTerminalType) {
    open_with(kAgreeing);
    EXPECT_EQ(line.terminal_type(), "XTERM-256COLOR");
    // Agreement to what the door asked needs no answer; only the terminal type is asked for.
    EXPECT_EQ(sockets.client_reads(), kOffers + kTerminalTypeSend);
}

TEST(TelnetTerminalType, IsAwaitedASecondAtMost) {
    struct Case {
        const char* what;
        std::string answers;
        std::string expected;
        int64_t at_most_ms;
    };
    // The 900 ms limit is below the one-second wait, so it proves that a name ends the wait early.
    // The other limits leave a second of slack above it.
    const Case cases[] = {
        {"named at once", will(kTtype) + terminal_type_is("ANSI"), "ANSI", 900},
        {"refused", wont(kTtype), "", 2000},
        {"agreed but never named", will(kTtype), "", 2000},
        {"no answer at all", "", "", 2000},
    };
    for (const Case& c : cases) {
        SocketPair sockets;
        ASSERT_TRUE(sockets.ok());
        sockets.client_writes(c.answers);
        TelnetLine line(sockets.door());
        const int64_t start = now_ms();
        ASSERT_EQ(line.open(1, 0, 8, 0, 0, 1), 0) << c.what;
        EXPECT_LT(now_ms() - start, c.at_most_ms) << c.what;
        EXPECT_EQ(line.terminal_type(), c.expected) << c.what;
        // A client that stays silent or refuses is still connected: an unknown terminal type is no
        // hang-up.
        EXPECT_FALSE(line.carrier_lost()) << c.what;
    }
}

TEST_F(TelnetLineTest, WhatTheDoorDoesNotNeedIsRefused) {
    struct Case {
        const char* what;
        std::string request;
        std::string answer;
    };
    const Case cases[] = {
        {"the client's echo", will(kEcho), dont(kEcho)},
        {"line mode", will(kLinemode), dont(kLinemode)},
        {"environment from the door", do_(kNewEnviron), wont(kNewEnviron)},
        {"the window size from the door", do_(kNaws), wont(kNaws)},
        {"the window size from the client", will(kNaws), do_(kNaws)},
    };
    open_with(kAgreeing);
    // Takes the opening offers off the client's side, so that the reads below see only the answers
    // to each request.
    sockets.client_reads();
    for (const Case& c : cases) {
        // The "x" follows the request in the stream, so once the line has delivered it the request
        // has been handled and its answer can be read. Window size is the one option here that is
        // accepted, and only when the client offers to send it.
        sockets.client_writes(c.request + "x");
        EXPECT_EQ(line_receives(line, 1), "x") << c.what;
        EXPECT_EQ(sockets.client_reads(c.answer.size()), c.answer) << c.what;
    }
}

// A telnet client switched to line mode (Ctrl-] "mode line") tells the door to stop echoing and
// echoes the line itself; "mode character" asks for the door's echo again.
TEST_F(TelnetLineTest, KnowsWhileTheClientEchoesItself) {
    open_with(kAgreeing);
    sockets.client_reads();
    EXPECT_FALSE(line.caller_echoes());
    // The commands come before the data in the same stream, so receiving "2\n" means that they
    // have taken effect. The two data bytes must come through without any trace of the nine
    // command bytes.
    sockets.client_writes(dont(kSga) + will(kLinemode) + dont(kEcho) + "2\n");
    EXPECT_EQ(line_receives(line, 2), "2\n");
    EXPECT_TRUE(line.caller_echoes());
    sockets.client_writes(do_(kSga) + wont(kLinemode) + do_(kEcho) + "3");
    EXPECT_EQ(line_receives(line, 1), "3");
    EXPECT_FALSE(line.caller_echoes());
}

// How a client answered the door's offer to echo, known by the time it has answered the request
// for its terminal type that follows the offer.
TEST(TelnetEchoAnswer, AClientThatNeverAgreedEchoesItself) {
    // The answers are sent before open, so caller_echoes is asked right after open returns, with
    // no data read in between.
    struct Case {
        const char* what;
        std::string answers;
        bool caller_echoes;
    } cases[] = {
        {"agrees", do_(kEcho) + will(kTtype) + terminal_type_is("VT100"), false},
        {"refuses at once", dont(kEcho) + will(kTtype) + terminal_type_is("VT100"), true},
        {"passes the offer over", will(kTtype) + terminal_type_is("VT100"), true},
        // Refusals of requests still open pass silently: such a client cannot be told from one
        // that speaks no telnet, and keeps the door's echo.
        {"refuses the terminal type too", dont(kEcho) + wont(kTtype), false},
        {"offers its terminal type before it agrees",
         will(kTtype) + do_(kEcho) + terminal_type_is("VT100"), false},
        {"speaks no telnet at all", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SocketPair sockets;
        TelnetLine line{sockets.door()};
        sockets.client_writes(c.answers);
        ASSERT_EQ(line.open(1, 0, 8, 0, 0, 1), 0);
        // Silence about the offer counts as a refusal once the client has named its terminal. The
        // name is what settles it, not the agreement to give one: in the fifth case do_(kEcho)
        // comes between the two and still counts as agreement.
        EXPECT_EQ(line.caller_echoes(), c.caller_echoes);
    }
}

TEST_F(TelnetLineTest, CommandsAreTakenOffTheInputAndIacIacIsOneByte) {
    open_with(kAgreeing);
    // The window size report carries 0 80 0 24, that is 80 columns by 24 rows. Its length is given
    // because of the NULs inside.
    sockets.client_writes(std::string("ab") + "\xff\xff" + "c" + "\xff\xf1" /* NOP */ + "d" +
                          std::string("\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0", 9) /* NAWS */ + "e" +
                          "\xff\xf6" /* AYT */ + "f");
    // Seven bytes are left: a, b, one 255, c, d, e and f. The literal is split because "\xffc"
    // would be read as a single, longer hex escape.
    EXPECT_EQ(line_receives(line, 7),
              "ab\xff"
              "cdef");
    // A command cut between two reads is still one command.
    sockets.client_writes(std::string("g") + std::string(kIac));
    // The 255 after "g" has been sent but means nothing yet, so the line must remember it across
    // reads and not hand it out as data.
    EXPECT_EQ(line_receives(line, 1), "g");
    sockets.client_writes(
        "\xff"
        "h");
    // The second 255 completes the pair begun in the earlier write, which gives one 255 as data
    // and then "h". Had the first been forgotten, this one would have joined with "h" as a
    // command.
    EXPECT_EQ(line_receives(line, 2),
              "\xff"
              "h");
}

TEST_F(TelnetLineTest, EveryByteValueCrossesInBinaryModeBothWays) {
    open_with(kAgreeing);
    sockets.client_reads();
    line.send(all_bytes());
    // 257 bytes, as only the 255 is doubled. The CR in the middle gets no NUL after it, since both
    // sides agreed to binary.
    EXPECT_EQ(sockets.client_reads(257), doubled_iac(all_bytes()));
    sockets.client_writes(doubled_iac(all_bytes()));
    EXPECT_EQ(line_receives(line, 256), all_bytes());
}

TEST_F(TelnetLineTest, OutsideBinaryModeABareCrTravelsAsCrNul) {
    struct Case {
        const char* what;
        std::string door_sends;
        std::string client_gets;
    };
    const Case cases[] = {
        {"line ends stay", "a\r\nb", "a\r\nb"},
        {"bare CR", "a\rb", std::string("a\r\0b", 4)},
        {"CR at the end", "a\r", std::string("a\r\0", 3)},
        {"255 is still doubled", "\xff\r", std::string("\xff\xff\r\0", 4)},
    };
    // Binary is refused in both directions, so the CR rule holds for output and input alike. The
    // terminal type is still given, which saves the wait at open.
    open_with(dont(kBinary) + wont(kBinary) + will(kTtype) + terminal_type_is("VT100"));
    sockets.client_reads();
    for (const Case& c : cases) {
        // A CR that ends a send goes out as CR NUL at once, without waiting to see whether the
        // next send begins with LF.
        line.send(c.door_sends);
        EXPECT_EQ(sockets.client_reads(c.client_gets.size()), c.client_gets) << c.what;
    }
    sockets.client_writes(std::string("x\r\0y\r\nz\r", 8));
    // Of the 8 bytes sent, the NUL after the first CR is dropped and the last CR is not asked for,
    // which leaves 6. CR LF passes unchanged.
    EXPECT_EQ(line_receives(line, 6), "x\ry\r\nz");
    // The NUL that belongs to a CR may come in the next packet.
    sockets.client_writes(std::string("\0w", 2));
    // Here the CR and its NUL came in separate writes, so the line has to remember that the last
    // byte was a CR in order to drop the NUL.
    EXPECT_EQ(line_receives(line, 2), "\rw");
}

TEST_F(TelnetLineTest, InBinaryModeCrNulIsData) {
    open_with(kAgreeing);
    sockets.client_writes(std::string("\r\0", 2));
    EXPECT_EQ(line_receives(line, 2), std::string("\r\0", 2));
    line.send("\r");
    // The client has read nothing so far, so its output starts with the 18 bytes of offers and the
    // 6 of the terminal type request. What follows these 24 must be the CR alone, with no NUL
    // added.
    EXPECT_EQ(sockets.client_reads().substr(kOffers.size() + kTerminalTypeSend.size()), "\r");
}

TEST_F(TelnetLineTest, TheClientClosingIsAHangUp) {
    open_with(kAgreeing);
    sockets.client_writes("1");
    EXPECT_EQ(line_receives(line, 1), "1");
    sockets.client_hangs_up();
    // Nothing more comes, and the read that finds the end of the stream is what makes the line
    // report the loss below.
    EXPECT_EQ(line_receives(line, 1), "");
    EXPECT_TRUE(line.carrier_lost());
    EXPECT_EQ(line.wait_fd(), -1);
    EXPECT_EQ(line.data_waiting(), 0);
}

TEST(TelnetLineGone, OutputToAClosedOrResetConnectionIsAHangUpAndNeverRaisesSigpipe) {
    struct Case {
        const char* what;
        bool tcp;  // a TCP connection that is reset; else a socket pair whose other end closed
    };
    for (const Case& c : {Case{"closed: EPIPE", false}, Case{"reset: ECONNRESET", true}}) {
        SocketPair sockets = c.tcp ? SocketPair::tcp() : SocketPair();
        ASSERT_TRUE(sockets.ok()) << c.what;
        TelnetLine line(sockets.door());
        sockets.client_writes(kAgreeing);
        ASSERT_EQ(line.open(1, 0, 8, 0, 0, 1), 0) << c.what;
        // The door's own handlers ignore SIGPIPE; the line must not rely on them.
        struct sigaction fatal {};
        // The default action ends the process, so a SIGPIPE raised by a send would kill the whole
        // test program instead of failing one check. The previous handler is put back after the
        // loop.
        fatal.sa_handler = SIG_DFL;
        struct sigaction saved {};
        sigaction(SIGPIPE, &fatal, &saved);
        if (c.tcp) {
            sockets.client_resets();
        } else {
            sockets.client_hangs_up();
        }
        // A send or two may be accepted before the loss shows, so the sends are repeated until the
        // line reports it, 100 times at most.
        for (int i = 0; i < 100 && !line.carrier_lost(); ++i) {
            line.send(std::string(4096, 'x'));
        }
        sigaction(SIGPIPE, &saved, nullptr);
        EXPECT_TRUE(line.carrier_lost()) << c.what;
    }
}

// The stall time as the port's line is given it.
TEST_F(TelnetLineTest, OutputToAStalledClientGivesUpAfterTheStallTime) {
    // The second argument is the stall time in seconds. This line uses the fixture's socket, so
    // the fixture's own line is left unopened in this test.
    PosixLine stalled({"telnet:" + std::to_string(sockets.door())}, 1);
    sockets.client_writes(kAgreeing);
    ASSERT_EQ(stalled.open(1, 0, 8, 0, 0, 1), 0);
    // The client reads nothing; the socket buffers fill and the output waits in the line until
    // the stall time is over.
    const int64_t start = now_ms();
    // 16 MiB is more than the socket buffers take. The send must return with the rest still queued
    // and the carrier intact, as the next two checks show; giving up is left to drive_output.
    stalled.send(std::string(16 * 1024 * 1024, 'x'));
    EXPECT_FALSE(stalled.carrier_lost());
    EXPECT_TRUE(stalled.output_pending());
    drive_output(stalled, 5'000);
    const int64_t took = now_ms() - start;
    EXPECT_TRUE(stalled.carrier_lost());
    // The lower bound shows that the line did wait for the client before giving up. It is 900 and
    // not 1,000 to allow for timer rounding.
    EXPECT_GE(took, 900);
    EXPECT_LT(took, 5000);
}

TEST_F(TelnetLineTest, CloseLeavesTheSocketToTheBoard) {
    // Taken before open, because status flags such as O_NONBLOCK belong to the open socket and are
    // shared with every holder of it. Close has to put back whatever open changed, or the board
    // would find its socket behaving differently.
    const int flags = fcntl(sockets.door(), F_GETFL);
    open_with(kAgreeing);
    line.send("bye");
    line.close();
    EXPECT_FALSE(line.is_open());
    EXPECT_EQ(fcntl(sockets.door(), F_GETFL), flags);
    // Nothing drives the output between send and close, so "bye" must have left the line by the
    // time close returns.
    EXPECT_TRUE(sockets.client_reads().ends_with("bye"));
    sockets.client_writes("still there");
    char bytes[32];
    // All 11 bytes of "still there" can be read straight from the descriptor, so the connection
    // outlived the line.
    EXPECT_EQ(::recv(sockets.door(), bytes, sizeof bytes, MSG_DONTWAIT), 11);
}

TEST(TelnetSetting, ThePortsLineBecomesTheTelnetLine) {
    SocketPair sockets;
    ASSERT_TRUE(sockets.ok());
    sockets.client_writes(kAgreeing);
    // The second entry is for port 2, the number given to open below; the empty first entry leaves
    // port 1 without a setting.
    PosixLine line({"", "telnet:" + std::to_string(sockets.door())});
    ASSERT_EQ(line.open(2, 0, 8, 0, 0, 1), 0);
    EXPECT_TRUE(line.is_open());
    EXPECT_EQ(line.terminal_type(), "XTERM-256COLOR");
    EXPECT_EQ(line.wait_fd(), sockets.door());
    line.send("\xff");
    // Only the end is compared, since the opening offers and the terminal type request come before
    // it. The doubled 255 shows that the port's line uses telnet rules.
    EXPECT_TRUE(sockets.client_reads().ends_with("\xff\xff"));
    sockets.client_writes(
        "\xff\xff"
        "1");
    EXPECT_EQ(line_receives(line, 2),
              "\xff"
              "1");
    EXPECT_FALSE(line.caller_echoes());
    // The client had agreed to the door's echo at open; withdrawing that later must reach the
    // caller through the port's line too.
    sockets.client_writes(dont(kEcho) + "2");
    EXPECT_EQ(line_receives(line, 1), "2");
    EXPECT_TRUE(line.caller_echoes());
    line.close();
    EXPECT_FALSE(line.is_open());
}

TEST(TelnetSetting, ASocketTheBoardLeftOpenBecomesTheTelnetLine) {
    SocketPair sockets;
    ASSERT_TRUE(sockets.ok());
    sockets.client_writes(kAgreeing);
    // No settings at all: the kind of line and the descriptor come from the open_inherited call
    // alone.
    PosixLine line;
    ASSERT_EQ(line.open_inherited(Line::Inherited::kTelnetSocket, sockets.door(), 1), 0);
    EXPECT_TRUE(line.is_open());
    EXPECT_EQ(line.terminal_type(), "XTERM-256COLOR");
    line.send("\xff");
    EXPECT_TRUE(sockets.client_reads().ends_with("\xff\xff"));
    line.close();
    // F_GETFD fails with -1 on a closed descriptor, so any other result means that close left it
    // open.
    EXPECT_GE(fcntl(sockets.door(), F_GETFD), 0) << "the board's descriptor stays open";
}

TEST(TelnetSetting, ASettingThatNamesNoDescriptorIsRefused) {
    PosixLine line({"telnet:x"});
    // "x" is no number, and the error is the same EBADF that a descriptor of -1 gives.
    EXPECT_EQ(line.open(1, 0, 8, 0, 0, 1), EBADF);
    EXPECT_FALSE(line.is_open());
}

}  // namespace
}  // namespace parcelon::platform
