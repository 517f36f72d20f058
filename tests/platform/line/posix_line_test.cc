#include "platform/line/posix_line.h"

#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "platform/clock/posix_signals.h"
#include "platform/line/line_output.h"
#include "platform/line/terminal_mode.h"
#include "platform/posix_platform.h"
#include "platform/pty_pair.h"
#include "platform/scratch_dir.h"

namespace parcelon::platform {
namespace {

using testing::drive_output;
using testing::now_ms;
using testing::pause_ms;
using testing::PtyPair;

// Everything the line receives within `timeout_ms`, up to `count` bytes, waiting in poll().
std::string receive(PosixLine& line, size_t count, int timeout_ms = 2000) {
    std::string text;
    int64_t end = now_ms() + timeout_ms;
    while (text.size() < count && !line.carrier_lost()) {
        if (line.data_waiting() > 0) {
            while (line.data_waiting() > 0 && text.size() < count) {
                text.push_back(static_cast<char>(line.read_byte()));
            }
            continue;
        }
        int64_t left = end - now_ms();
        if (left <= 0 || line.wait_fd() < 0) {
            break;
        }
        pollfd ready{line.wait_fd(), POLLIN, 0};
        poll(&ready, 1, static_cast<int>(left));
    }
    return text;
}

std::string all_bytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        bytes.push_back(static_cast<char>(b));
    }
    return bytes;
}

class PtyLine : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(pty.ok()); }

    PtyPair pty;
    PosixLine line{{pty.slave_name()}};
};

TEST(PosixLineSetting, EachPortNamesItsDevice) {
    const PosixLine line({"/dev/ttyS0", "", "/dev/ttyUSB0", "stdio"});
    EXPECT_EQ(line.device_name(1), "/dev/ttyS0");
    EXPECT_EQ(line.device_name(2), "");
    EXPECT_EQ(line.device_name(3), "/dev/ttyUSB0");
    EXPECT_EQ(line.device_name(4), "stdio");
    for (int16_t port : {0, 5, -1}) {
        EXPECT_EQ(line.device_name(port), "") << port;
    }
}

TEST(PosixLineSetting, EachValueNamesAKindOfLine) {
    using Kind = LineSetting::Kind;
    struct Case {
        const char* setting;
        Kind kind;
        int fd;
        const char* host;
        const char* port;
    };
    const Case cases[] = {
        {"/dev/ttyS0", Kind::kDevice, -1, "", ""},
        {"STDIO", Kind::kStdio, -1, "", ""},
        {"stdio2", Kind::kDevice, -1, "", ""},
        {"telnet:5", Kind::kTelnet, 5, "", ""},
        {"TELNET:12", Kind::kTelnet, 12, "", ""},
        {"telnet:", Kind::kTelnet, -1, "", ""},
        {"telnet:5x", Kind::kTelnet, -1, "", ""},
        {"telnet:-3", Kind::kTelnet, -1, "", ""},
        {"telnet", Kind::kDevice, -1, "", ""},
        {"socket:7", Kind::kSocket, 7, "", ""},
        {"Socket:0", Kind::kSocket, 0, "", ""},
        {"socket:", Kind::kSocket, -1, "", ""},
        {"tcp:127.0.0.1:2323", Kind::kTcp, -1, "127.0.0.1", "2323"},
        {"TCP:bbs.example:telnet", Kind::kTcp, -1, "bbs.example", "telnet"},
        {"tcp:[::1]:2323", Kind::kTcp, -1, "::1", "2323"},
        {"tcp:2323", Kind::kTcp, -1, "", ""},
        {"tcp:localhost:", Kind::kTcp, -1, "", ""},
        {"tcp::2323", Kind::kTcp, -1, "", ""},
    };
    for (const Case& c : cases) {
        const LineSetting parsed = PosixLine::parse_setting(c.setting);
        EXPECT_EQ(parsed.kind, c.kind) << c.setting;
        EXPECT_EQ(parsed.fd, c.fd) << c.setting;
        EXPECT_EQ(parsed.host, c.host) << c.setting;
        EXPECT_EQ(parsed.port, c.port) << c.setting;
        if (c.kind == Kind::kDevice) {
            EXPECT_EQ(parsed.device, c.setting);
        }
    }
}

TEST(PosixLineSetting, StdioOrASocketOnTheStandardStreamsIsNoticed) {
    const PortDevices serial = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
    EXPECT_FALSE(PosixLine::stdio_configured(serial));
    // On any port.
    for (const char* value : {"stdio", "STDIO"}) {
        PortDevices devices = serial;
        devices[2] = value;
        EXPECT_TRUE(PosixLine::stdio_configured(devices)) << value;
    }
    // A socket on the door's own standard streams, as inetd hands it.
    for (const char* value : {"telnet:0", "telnet:1", "telnet:2", "socket:0"}) {
        PortDevices devices = serial;
        devices[0] = value;
        EXPECT_TRUE(PosixLine::stdio_configured(devices)) << value;
    }
    for (const char* value :
         {"/dev/stdio", "telnet:5", "telnet:x", "socket:3", "tcp:127.0.0.1:0"}) {
        PortDevices devices = serial;
        devices[0] = value;
        EXPECT_FALSE(PosixLine::stdio_configured(devices)) << value;
    }
}

TEST_F(PtyLine, PortZeroLeavesTheLineClosed) {
    termios quiet{};  // no echo from the terminal itself, which would look like a send
    ASSERT_EQ(tcgetattr(pty.slave(), &quiet), 0);
    cfmakeraw(&quiet);
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &quiet), 0);
    EXPECT_EQ(line.open(0, 4, 8, 0, 38400, 1), 0);
    EXPECT_FALSE(line.is_open());
    line.send("must not arrive");
    ASSERT_TRUE(pty.type("typed"));
    line.flush();
    EXPECT_EQ(line.data_waiting(), 0);
    EXPECT_EQ(line.read_byte(), -1);
    EXPECT_FALSE(line.carrier_lost());
    EXPECT_EQ(line.wait_fd(), -1);
    EXPECT_EQ(pty.read_all_output(), "");
}

TEST_F(PtyLine, PortOutsideOneToFourOrMissingDeviceFails) {
    for (int16_t port : {5, -1, 100}) {
        EXPECT_NE(line.open(port, 0, 8, 0, 0, 1), 0) << port;
        EXPECT_FALSE(line.is_open()) << port;
    }
    PosixLine missing({"", "/nonexistent/parcelon-line"});
    EXPECT_EQ(missing.open(2, 0, 8, 0, 0, 1), ENOENT);
    EXPECT_FALSE(missing.is_open());
    missing.send("x");
    EXPECT_EQ(missing.data_waiting(), 0);
}

TEST_F(PtyLine, EveryByteValueCrossesUnchangedBothWays) {
    ASSERT_EQ(line.open(1, 0, 8, 0, 0, 0), 0);
    ASSERT_TRUE(line.is_open());
    EXPECT_GE(line.wait_fd(), 0);

    // No line ending translation, no signal characters, no echo, eight bits.
    line.send(all_bytes());
    EXPECT_EQ(pty.read_output(256), all_bytes());

    ASSERT_TRUE(pty.type(all_bytes()));
    EXPECT_EQ(receive(line, 256), all_bytes());
    EXPECT_EQ(pty.read_all_output(), "") << "the line echoed what it received";
    EXPECT_FALSE(line.carrier_lost());
}

TEST_F(PtyLine, LongTextArrivesWholeAndInOrderWithoutSpinning) {
    ASSERT_EQ(line.open(1, 0, 8, 0, 0, 0), 0);
    std::string text;
    for (int i = 0; text.size() < 512 * 1024; ++i) {
        text += std::to_string(i) + ',';
    }
    // The reader takes the output slowly, so the kernel buffer fills and the rest must wait in
    // the line.
    std::string got;
    std::thread reader([&] {
        int64_t end = now_ms() + 10'000;
        while (got.size() < text.size() && now_ms() < end) {
            got += pty.read_output(4096, 200);
            pause_ms(1);
        }
    });
    timespec cpu_before{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_before);
    int64_t start = now_ms();
    line.send(text);
    EXPECT_TRUE(line.output_pending());
    EXPECT_LT(now_ms() - start, 50) << "send() waited for the reader";
    drive_output(line, 10'000);
    int64_t wall = now_ms() - start;
    timespec cpu_after{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_after);
    reader.join();
    int64_t cpu = (cpu_after.tv_sec - cpu_before.tv_sec) * 1000 +
                  (cpu_after.tv_nsec - cpu_before.tv_nsec) / 1'000'000;

    EXPECT_FALSE(line.carrier_lost());
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text) << "bytes lost, doubled or out of order";
    EXPECT_GT(wall, 50) << "the kernel took it all at once; nothing was tested";
    EXPECT_LT(cpu, wall / 2) << "the output used " << cpu << " ms of CPU in " << wall << " ms";
}

TEST_F(PtyLine, XoffHoldsOutputUntilXonWhenSoftwareFlowIsOn) {
    struct Case {
        int16_t flow;
        bool held;
    };
    for (const Case c : {Case{0, false}, Case{1, true}, Case{2, false}, Case{3, true}}) {
        SCOPED_TRACE(c.flow);
        ASSERT_EQ(line.open(1, 0, 8, 0, 0, c.flow), 0);
        ASSERT_TRUE(pty.type("\x13"));  // XOFF
        ASSERT_TRUE(pty.wait_slave_input(c.held ? 0 : 1));
        pause_ms(50);  // time for the line discipline to act on it

        std::atomic<bool> arrived_while_held{false};
        std::thread releaser([&] {
            pause_ms(300);
            pollfd ready{pty.master(), POLLIN, 0};
            arrived_while_held = poll(&ready, 1, 0) > 0;
            pty.type("\x11");  // XON
        });
        line.send("held text");
        const int64_t took = drive_output(line, 5'000);
        releaser.join();

        EXPECT_EQ(pty.read_output(9), "held text");
        EXPECT_FALSE(line.carrier_lost());
        if (c.held) {
            EXPECT_FALSE(arrived_while_held);
            EXPECT_GE(took, 250);
            EXPECT_LT(took, 2000) << "XON did not release the waiting output";
            EXPECT_EQ(receive(line, 1, 100), "") << "flow control bytes reached the door";
        } else {
            EXPECT_LT(took, 250);
            EXPECT_EQ(receive(line, 2), "\x13\x11");
        }
        line.close();
    }
}

// A caller whose XOFF is followed by more bytes than the terminal buffers, then XON: the door's
// wait takes the bytes in while output waits (the line keeping no more than 64 KiB of them), so
// the XON gets through.
TEST_F(PtyLine, XonBehindAFloodReleasesAHeldSend) {
    ASSERT_EQ(line.open(1, 0, 8, 0, 0, 1), 0);
    ASSERT_TRUE(pty.type("\x13"));
    pause_ms(50);
    // The caller gives up after a while, so a line that never reads cannot hang the test.
    const int flags = fcntl(pty.master(), F_GETFL);
    ASSERT_EQ(fcntl(pty.master(), F_SETFL, flags | O_NONBLOCK), 0);
    std::thread caller([&] {
        const std::string flood = std::string(512 * 1024, 'x') + "\x11";
        size_t done = 0;
        for (const int64_t end = now_ms() + 10'000; done < flood.size() && now_ms() < end;) {
            pollfd ready{pty.master(), POLLOUT, 0};
            if (poll(&ready, 1, 100) > 0) {
                const ssize_t wrote = write(pty.master(), flood.data() + done,
                                            std::min<size_t>(4096, flood.size() - done));
                done += wrote > 0 ? static_cast<size_t>(wrote) : 0;
            }
        }
    });
    line.send("held text");
    const int64_t took = drive_output(line, 10'000);
    caller.join();
    fcntl(pty.master(), F_SETFL, flags);

    EXPECT_LT(took, 5'000) << "the XON stayed behind the flood";
    EXPECT_EQ(pty.read_output(9), "held text");
    EXPECT_FALSE(line.carrier_lost());
    // The line's 64 KiB and what the terminal still buffers; the rest of the flood is gone.
    const std::string kept = receive(line, 1024 * 1024, 300);
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), 256u * 1024);
    EXPECT_EQ(kept.find_first_not_of('x'), std::string::npos);
}

TEST_F(PtyLine, HeldSendGivesUpWhenTheDoorIsAskedToEnd) {
    ASSERT_EQ(install_signal_handlers(), 0);
    ASSERT_EQ(line.open(1, 0, 8, 0, 0, 1), 0);
    ASSERT_TRUE(pty.type("\x13"));
    pause_ms(50);
    std::thread terminator([] {
        pause_ms(200);
        kill(getpid(), SIGTERM);
    });
    int64_t start = now_ms();
    line.send("never released");
    int64_t took = now_ms() - start;
    terminator.join();
    EXPECT_LT(took, 1500);
    EXPECT_FALSE(line.carrier_lost()) << "a termination request is not a hang-up";
}

TEST_F(PtyLine, FlushDropsWhatArrivedBefore) {
    ASSERT_EQ(line.open(1, 0, 8, 0, 0, 0), 0);
    for (bool taken_in_by_the_line : {false, true}) {
        SCOPED_TRACE(taken_in_by_the_line);
        ASSERT_TRUE(pty.type("old"));
        if (taken_in_by_the_line) {
            int64_t end = now_ms() + 2000;
            while (line.data_waiting() < 3 && now_ms() < end) {
                pause_ms(2);
            }
            ASSERT_EQ(line.data_waiting(), 3);
        } else {
            ASSERT_TRUE(pty.wait_slave_input(3));
        }
        line.flush();
        EXPECT_EQ(line.data_waiting(), 0);
        ASSERT_TRUE(pty.type("new"));
        EXPECT_EQ(receive(line, 10, 300), "new");
    }
}

// During a transfer the relay takes what has arrived in bulk: nothing yet is no hang-up (a raw
// terminal's read then gives 0), bytes come whole and in order, and the other side closing is.
TEST_F(PtyLine, TransparentReceiveTellsNothingYetFromAHangUp) {
    PtyPair other;
    ASSERT_TRUE(other.ok());
    PosixLine transfer({"", "", "", other.slave_name()});
    ASSERT_EQ(transfer.open(4, 0, 8, 0, 0, 1), 0);
    transfer.set_transparent(true);
    std::vector<char> room(64 * 1024);
    EXPECT_EQ(transfer.receive(room.data(), room.size()), 0U);
    EXPECT_FALSE(transfer.carrier_lost());

    const std::string block = all_bytes() + all_bytes() + "end";
    ASSERT_TRUE(other.type(block));
    std::string got;
    const int64_t end = now_ms() + 2'000;
    while (got.size() < block.size() && !transfer.carrier_lost() && now_ms() < end) {
        const size_t taken = transfer.receive(room.data(), room.size());
        got.append(room.data(), taken);
        if (taken == 0) {
            pollfd ready{transfer.wait_fd(), POLLIN, 0};
            poll(&ready, 1, 100);
        }
    }
    EXPECT_EQ(got, block);
    EXPECT_FALSE(transfer.carrier_lost());
    EXPECT_EQ(transfer.receive(room.data(), room.size()), 0U);
    EXPECT_FALSE(transfer.carrier_lost());

    other.close_master();
    EXPECT_EQ(transfer.receive(room.data(), room.size()), 0U);
    EXPECT_TRUE(transfer.carrier_lost());
    transfer.close();
}

TEST_F(PtyLine, OtherSideClosingIsCarrierLossAtOnce) {
    enum class Notice { kDataWaiting, kSend };
    for (Notice notice : {Notice::kDataWaiting, Notice::kSend}) {
        SCOPED_TRACE(notice == Notice::kSend ? "send" : "data waiting");
        PtyPair other;
        ASSERT_TRUE(other.ok());
        PosixLine hung({"", "", "", other.slave_name()});
        ASSERT_EQ(hung.open(4, 0, 8, 0, 0, 1), 0);
        ASSERT_GE(hung.wait_fd(), 0);
        other.close_master();

        int64_t start = now_ms();
        if (notice == Notice::kSend) {
            hung.send("anyone there?");
        } else {
            EXPECT_EQ(hung.data_waiting(), 0);
        }
        EXPECT_LT(now_ms() - start, 500);
        EXPECT_TRUE(hung.carrier_lost());
        // Latched: no descriptor to wait on, nothing waiting, and the line still closes.
        EXPECT_EQ(hung.wait_fd(), -1);
        EXPECT_EQ(hung.data_waiting(), 0);
        hung.send("still gone");
        EXPECT_TRUE(hung.carrier_lost());
        hung.close();
        EXPECT_FALSE(hung.is_open());
    }
}

TEST_F(PtyLine, HangUpSignalIsCarrierLoss) {
    ASSERT_EQ(line.open(1, 0, 8, 0, 0, 1), 0);
    ASSERT_EQ(kill(getpid(), SIGHUP), 0);
    EXPECT_EQ(line.data_waiting(), 0);
    EXPECT_TRUE(line.carrier_lost());

    // A signal from before the open belongs to an earlier caller.
    line.close();
    ASSERT_EQ(line.open(1, 0, 8, 0, 0, 1), 0);
    EXPECT_EQ(line.data_waiting(), 0);
    EXPECT_FALSE(line.carrier_lost());
}

// What the board left: a cooked line at 2400 bit/s, 7 data bits, odd parity, two stop bits.
termios board_settings() {
    termios board{};
    board.c_iflag = ICRNL | IXANY | ISTRIP | BRKINT;
    board.c_oflag = OPOST | ONLCR;
    board.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CREAD | HUPCL;
    board.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    board.c_cc[VMIN] = 1;
    board.c_cc[VINTR] = 3;
    cfsetispeed(&board, B2400);
    cfsetospeed(&board, B2400);
    return board;
}

TEST(PosixLineSettings, RawModeFlowControlAndFormatOnlyWithASpeed) {
    struct Case {
        int16_t databits, parity;
        int32_t baud;
        int16_t flow;
        speed_t speed;
        tcflag_t size, parity_bits;
        bool xon_xoff, rts_cts;
    };
    const Case cases[] = {
        // Speed 0: speed and format stay as the board left them, whatever else is asked.
        {8, 0, 0, 0, B2400, CS7, PARENB | PARODD, false, false},
        {8, 2, 0, 1, B2400, CS7, PARENB | PARODD, true, false},
        {5, 0, 0, 2, B2400, CS7, PARENB | PARODD, false, true},
        {8, 0, 0, 3, B2400, CS7, PARENB | PARODD, true, true},
        {8, 0, 19200, 1, B19200, CS8, 0, true, false},
        {7, 2, 9600, 2, B9600, CS7, PARENB, false, true},
        {6, 1, 38400, 3, B38400, CS6, PARENB | PARODD, true, true},
        {5, 3, 115200, 0, B115200, CS5, PARENB | PARODD | CMSPAR, false, false},
        {8, 4, 1200, 0, B1200, CS8, PARENB | CMSPAR, false, false},
        {9, 7, 300, 0, B300, CS8, 0, false, false},     // unknown values: 8 bits, no parity
        {8, 0, 12345, 9, B2400, CS8, 0, false, false},  // a speed Linux lacks keeps the old
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.baud) + " " + std::to_string(c.databits) + "/" +
                     std::to_string(c.parity) + " flow " + std::to_string(c.flow));
        termios raw =
            TerminalMode::line_settings(board_settings(), c.databits, c.parity, c.baud, c.flow);
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(raw.c_iflag & (ICRNL | ISTRIP | BRKINT | IXANY), 0u);
        EXPECT_EQ(raw.c_oflag & OPOST, 0u);
        EXPECT_EQ(raw.c_cc[VMIN], 0);
        EXPECT_EQ(raw.c_cc[VTIME], 0);
        EXPECT_NE(raw.c_cflag & CREAD, 0u);
        EXPECT_NE(raw.c_cflag & CSTOPB, 0u) << "stop bits are the board's";
        EXPECT_EQ(cfgetispeed(&raw), c.speed);
        EXPECT_EQ(cfgetospeed(&raw), c.speed);
        EXPECT_EQ(raw.c_cflag & CSIZE, c.size);
        EXPECT_EQ(raw.c_cflag & (PARENB | PARODD | CMSPAR), c.parity_bits);
        EXPECT_EQ((raw.c_iflag & IXON) != 0, c.xon_xoff);
        EXPECT_EQ((raw.c_iflag & IXOFF) != 0, c.xon_xoff);
        EXPECT_EQ((raw.c_cflag & CRTSCTS) != 0, c.rts_cts);
    }
}

TEST_F(PtyLine, OpenPutsTheTerminalInRawModeAndCloseGivesItsSettingsBack) {
    int slave = pty.slave();
    ASSERT_GE(slave, 0);
    termios board = board_settings();
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &board), 0);
    ASSERT_EQ(tcgetattr(slave, &board), 0);  // as the pseudo-terminal keeps them

    struct Case {
        int32_t baud;
        int16_t flow;
        speed_t speed;
    };
    for (const Case c : {Case{0, 1, B2400}, Case{19200, 3, B19200}, Case{0, 0, B2400}}) {
        SCOPED_TRACE(std::to_string(c.baud) + " flow " + std::to_string(c.flow));
        ASSERT_EQ(line.open(1, 3, 8, 0, c.baud, c.flow), 0);
        termios raw{};
        ASSERT_EQ(tcgetattr(slave, &raw), 0);
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(raw.c_oflag & OPOST, 0u);
        EXPECT_EQ(cfgetospeed(&raw), c.speed);
        EXPECT_EQ((raw.c_iflag & IXON) != 0, c.flow == 1 || c.flow == 3);
        EXPECT_EQ((raw.c_cflag & CRTSCTS) != 0, c.flow == 2 || c.flow == 3);
        line.close();
        termios after{};
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_TRUE(testing::same_settings(after, board));
    }
    line.close();  // twice is harmless
}

// A port setting that names anything but a terminal is refused before anything is opened for
// writing: a mistyped PARCELON_COMn pointing at the message base or a log must not have the
// caller's screens written over it. inotify sees every open for writing (IN_CLOSE_WRITE when
// it is closed again) and every change.
TEST(PosixLineSetting, SettingThatNamesNoTerminalIsRefusedBeforeItIsOpenedForWriting) {
    testing::ScratchDir dir("line");
    testing::write_file("MESSAGES.DAT", "two messages of the base");
    testing::write_file("PARCELON.LOG", "a log line\n");
    ASSERT_EQ(symlink("MESSAGES.DAT", "link-to-base"), 0);
    ASSERT_EQ(mkdir("a-directory", 0755), 0);
    ASSERT_EQ(mkfifo("a-pipe", 0644), 0);
    // A reader on the pipe, which would receive whatever the line wrote into it.
    const int pipe_reader = ::open("a-pipe", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(pipe_reader, 0);
    struct Case {
        const char* setting;
        int error;
    } cases[] = {
        {"MESSAGES.DAT", ENOTTY}, {"PARCELON.LOG", ENOTTY}, {"link-to-base", ENOTTY},
        {"a-directory", ENOTTY},  {"a-pipe", ENOTTY},       {"/dev/null", ENOTTY},
        {"no-such-file", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        for (const char* file : {"MESSAGES.DAT", "PARCELON.LOG", "a-pipe"}) {
            ASSERT_GE(inotify_add_watch(watch, file, IN_CLOSE_WRITE | IN_MODIFY), 0);
        }
        PosixLine line({"", c.setting});
        EXPECT_EQ(line.open(2, 0, 8, 0, 0, 1), c.error);
        EXPECT_FALSE(line.is_open());
        line.send("Thank You for using Parcelon Door!");
        char events[4096];
        EXPECT_LT(read(watch, events, sizeof events), 0) << "a file was opened for writing";
        EXPECT_EQ(errno, EAGAIN);
        close(watch);
    }
    char got[64];
    EXPECT_LE(read(pipe_reader, got, sizeof got), 0);
    close(pipe_reader);
    EXPECT_EQ(testing::read_file("MESSAGES.DAT"), "two messages of the base");
    EXPECT_EQ(testing::read_file("PARCELON.LOG"), "a log line\n");
}

// DOOR32.SYS comm type 1: the board leaves the terminal open as a descriptor. The door uses it
// raw as it would a port it opened, gives its settings back at close and leaves it open.
TEST_F(PtyLine, InheritedTerminalIsTheLineAndStaysOpenAfterClose) {
    ASSERT_GE(pty.slave(), 0);
    const int inherited = fcntl(pty.slave(), F_DUPFD, 10);
    ASSERT_GE(inherited, 10);
    termios board = board_settings();
    ASSERT_EQ(tcsetattr(inherited, TCSANOW, &board), 0);
    ASSERT_EQ(tcgetattr(inherited, &board), 0);

    ASSERT_EQ(line.open_inherited(Line::Inherited::kTerminal, inherited, 1), 0);
    EXPECT_TRUE(line.is_open());
    termios raw{};
    ASSERT_EQ(tcgetattr(inherited, &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_NE(raw.c_iflag & IXON, 0u);
    EXPECT_EQ(line.wait_fd(), inherited);
    line.send("menu\n");
    EXPECT_EQ(pty.read_output(5), "menu\n");  // raw: no CR added
    ASSERT_TRUE(pty.type("1"));
    EXPECT_EQ(receive(line, 1), "1");

    line.close();
    EXPECT_FALSE(line.is_open());
    EXPECT_GE(fcntl(inherited, F_GETFD), 0) << "the board's descriptor was closed";
    termios after{};
    ASSERT_EQ(tcgetattr(inherited, &after), 0);
    EXPECT_TRUE(testing::same_settings(after, board));
    close(inherited);
}

TEST(PosixLineInherited, DescriptorThatIsNoTerminalOrNotOpenIsRefused) {
    testing::ScratchDir dir("line");
    testing::write_file("MESSAGES.DAT", "the base");
    const int file = ::open("MESSAGES.DAT", O_RDWR | O_CLOEXEC);
    int pipe_ends[2];
    ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    const int closed = fcntl(file, F_DUPFD_CLOEXEC, 20);
    ASSERT_GE(closed, 20);
    close(closed);
    struct Case {
        const char* what;
        Line::Inherited kind;
        int fd;
        int error;
    } cases[] = {
        {"a regular file", Line::Inherited::kTerminal, file, ENOTTY},
        {"a pipe", Line::Inherited::kTerminal, pipe_ends[1], ENOTTY},
        {"a socket taken for a terminal", Line::Inherited::kTerminal, sockets[0], ENOTTY},
        {"a descriptor not open", Line::Inherited::kTerminal, closed, EBADF},
        {"standard input", Line::Inherited::kTerminal, 0, EINVAL},
        {"standard error", Line::Inherited::kTerminal, 2, EINVAL},
        {"a pipe taken for a telnet socket", Line::Inherited::kTelnetSocket, pipe_ends[1],
         ENOTSOCK},
        {"a telnet socket on standard output", Line::Inherited::kTelnetSocket, 1, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PosixLine line;
        EXPECT_EQ(line.open_inherited(c.kind, c.fd, 1), c.error);
        EXPECT_FALSE(line.is_open());
        line.send("must not arrive");
    }
    EXPECT_EQ(testing::read_file("MESSAGES.DAT"), "the base");
    char got[32];
    ASSERT_EQ(fcntl(sockets[1], F_SETFL, O_NONBLOCK), 0);
    EXPECT_LT(read(sockets[1], got, sizeof got), 0);
    for (int fd : {file, pipe_ends[0], pipe_ends[1], sockets[0], sockets[1]}) {
        close(fd);
    }
}

// Starts `body` in a child process whose standard input and output are `fd`. Fork before
// starting any thread of the test, so the child is a copy of a single-threaded process.
// `other_end` (when not -1) is closed in the child, so that only the test holds it.
template <typename Body>
pid_t start_child_on(int fd, int other_end, Body body) {
    pid_t pid = fork();
    if (pid == 0) {
        if (other_end >= 0) {
            close(other_end);
        }
        dup2(fd, 0);
        dup2(fd, 1);
        _exit(body());
    }
    return pid;
}

// The child's exit code, or -1 when it died or had to be killed.
int child_result(pid_t pid) {
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    int64_t end = now_ms() + 10'000;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (now_ms() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        pause_ms(5);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Child side of the stdio test: exit codes name the step that failed.
int stdio_caller_session() {
    termios before{};
    if (tcgetattr(0, &before) != 0) {
        return 10;
    }
    PosixPlatform door({{"stdio"}, 60, "off"});
    Platform& sys = door.platform();
    if (!door.caller_on_stdio() || sys.keyboard.attended() || sys.keyboard.wait_fd() >= 0) {
        return 11;
    }
    if (sys.line.open(1, 0, 8, 0, 0, 1) != 0 || !sys.line.is_open()) {
        return 12;
    }
    screen::VideoMemory screen;
    for (char c : std::string("LOCALSCREEN")) {
        screen.at(0, screen.cursor_col++).ch = static_cast<uint8_t>(c);
    }
    sys.console.present(screen);  // headless: must not reach the caller
    sys.line.send("ping\n");
    int64_t end = now_ms() + 5000;
    while (sys.line.data_waiting() == 0 && now_ms() < end) {
        sys.waiter.wait_for_input();
    }
    if (sys.line.data_waiting() == 0) {
        return 13;
    }
    std::string reply = "got:";
    reply.push_back(static_cast<char>(sys.line.read_byte()));
    sys.line.send(reply);
    sys.line.close();
    termios after{};
    if (tcgetattr(0, &after) != 0 || !testing::same_settings(before, after)) {
        return 14;
    }
    // Again, until the caller hangs up.
    if (sys.line.open(1, 0, 8, 0, 0, 1) != 0) {
        return 15;
    }
    sys.line.send("bye");
    end = now_ms() + 5000;
    while (!sys.line.carrier_lost() && now_ms() < end) {
        sys.waiter.wait_for_input();
        sys.line.data_waiting();
    }
    return sys.line.carrier_lost() ? 0 : 16;
}

TEST(PosixLineStdio, CallerOnStandardInputAndOutput) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    int slave = pty.slave();
    ASSERT_GE(slave, 0);
    termios cooked{};
    ASSERT_EQ(tcgetattr(slave, &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO;
    cooked.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &cooked), 0);

    pid_t child = start_child_on(slave, pty.master(), stdio_caller_session);
    pty.close_slave();
    std::string seen = pty.read_output(5, 5000);
    pty.type("x");
    seen += pty.read_output(5 + 3, 5000);
    pty.close_master();
    EXPECT_EQ(child_result(child), 0);
    // Raw: the line feed is not turned into CR LF, the typed byte is not echoed.
    EXPECT_EQ(seen, "ping\ngot:xbye");
}

// Child side of the socket test: the caller's end of the socket is already closed.
int socket_caller_gone(bool notice_by_send) {
    PosixLine line({"", "stdio"});
    if (line.open(2, 0, 8, 0, 0, 1) != 0) {
        return 10;
    }
    if (notice_by_send) {
        line.send("hello?");  // EPIPE; SIGPIPE must not end the process
    } else if (line.data_waiting() != 0) {
        return 11;
    }
    return line.carrier_lost() ? 0 : 12;
}

TEST(PosixLineStdio, SocketPeerGoneIsCarrierLossNotSigpipe) {
    for (bool by_send : {true, false}) {
        SCOPED_TRACE(by_send ? "send" : "data waiting");
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        close(pair[1]);
        pid_t child =
            start_child_on(pair[0], -1, [by_send] { return socket_caller_gone(by_send); });
        EXPECT_EQ(child_result(child), 0);
        close(pair[0]);
    }
}

// The sysop's hang-up on a socket the board left open: what was sent arrives, then the caller
// sees the connection end, although the board's descriptor stays open.
TEST(PosixLineInherited, DisconnectEndsTheCallersConnectionAfterWhatWasSent) {
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    PosixLine line;
    ASSERT_EQ(line.open_inherited(Line::Inherited::kPlainSocket, sockets[0], 0), 0);
    line.send("Thank You for using Parcelon Door!\r\n");
    line.disconnect();
    EXPECT_TRUE(line.carrier_lost());
    line.close();
    // A connection left up would time the read out rather than end it.
    const timeval patience{2, 0};
    ASSERT_EQ(setsockopt(sockets[1], SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience), 0);
    std::string got;
    char bytes[256];
    ssize_t n = 0;
    while ((n = read(sockets[1], bytes, sizeof bytes)) > 0) {
        got.append(bytes, static_cast<size_t>(n));
    }
    EXPECT_EQ(n, 0) << "the connection did not end";
    EXPECT_EQ(got, "Thank You for using Parcelon Door!\r\n");
    EXPECT_NE(fcntl(sockets[0], F_GETFD), -1) << "the board's descriptor was closed";
    close(sockets[0]);
    close(sockets[1]);
}

}  // namespace
}  // namespace parcelon::platform
