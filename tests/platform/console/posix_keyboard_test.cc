#include "platform/console/posix_keyboard.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/pty_pair.h"

namespace parcelon::platform {
namespace {

using testing::now_ms;
using testing::PtyPair;

std::string scan(unsigned char code) {
    return std::string{'\0', static_cast<char>(code)};
}

// Every key the keyboard gives for what was typed, until it has none.
std::vector<std::string> keys_of(PosixKeyboard& keyboard) {
    std::vector<std::string> keys;
    for (std::string key = keyboard.read_key(); !key.empty(); key = keyboard.read_key()) {
        keys.push_back(key);
    }
    return keys;
}

TEST(PosixKeyboard, TerminalBytesBecomePcKeys) {
    const std::string esc = "\x1b";
    struct Case {
        std::string typed;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"a", {"a"}},
        {"\r", {"\r"}},  // Enter is a carriage return, however the terminal hands it over
        {"\n", {"\r"}},
        {"\x7f", {"\b"}},
        {"\b", {"\b"}},
        {"\x13\x11", {"\x13", "\x11"}},  // Ctrl-S and Ctrl-Q are keys, not flow control
        {"\xe9", {"\xe9"}},
        {esc + "[A", {scan(72)}},
        {esc + "[B", {scan(80)}},
        {esc + "[C", {scan(77)}},
        {esc + "[D", {scan(75)}},
        {esc + "OA", {scan(72)}},     // application cursor mode
        {esc + "[1;5D", {scan(75)}},  // with a modifier
        {esc + "[H", {scan(71)}},
        {esc + "[F", {scan(79)}},
        {esc + "[1~", {scan(71)}},
        {esc + "[4~", {scan(79)}},
        {esc + "[2~", {scan(82)}},
        {esc + "[3~", {scan(83)}},
        {esc + "[5~", {scan(73)}},
        {esc + "[6~", {scan(81)}},
        {esc + "OP", {scan(59)}},
        {esc + "OS", {scan(62)}},
        {esc + "[11~", {scan(59)}},
        {esc + "[15~", {scan(63)}},
        {esc + "[17~", {scan(64)}},
        {esc + "[21~", {scan(68)}},
        {esc + "[[A", {scan(59)}},  // Linux console F1
        {esc + "[[E", {scan(63)}},
        {"ab" + esc + "[Ac", {"a", "b", scan(72), "c"}},
        {esc + "[99~x", {"x"}},  // an unknown key is dropped whole
        {esc + "[[Zy", {"y"}},
        {esc, {esc}},  // the Escape key alone
        {esc + "1", {esc, "1"}},
        {esc + "h", {scan(35)}},  // Alt and a letter, as terminals send it
        {esc + "U", {scan(22)}},
        {esc + "d", {scan(32)}},
        {esc + "q" + esc + "m", {scan(16), scan(50)}},
        {esc + "o", {scan(24)}},
        {esc + esc + "[B", {esc, scan(80)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.typed));
        PtyPair pty;
        ASSERT_TRUE(pty.ok());
        PosixKeyboard keyboard(pty.slave(), true);
        ASSERT_TRUE(pty.type(c.typed));
        ASSERT_TRUE(pty.wait_slave_input(c.typed.size()));
        EXPECT_EQ(keys_of(keyboard), c.keys);
    }
}

TEST(PosixKeyboard, ReadReturnsAtOnceWhenNoKeyIsWaiting) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    PosixKeyboard keyboard(pty.slave(), true);
    int64_t start = now_ms();
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(keyboard.read_key(), "");
    }
    EXPECT_LT(now_ms() - start, 20);
}

TEST(PosixKeyboard, TerminalSetForSingleKeysAndGivenBack) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
    ASSERT_NE(before.c_lflag & ECHO, 0u);
    {
        PosixKeyboard keyboard(pty.slave(), true);
        EXPECT_TRUE(keyboard.attended());
        EXPECT_EQ(keyboard.wait_fd(), pty.slave());
        termios keys{};
        ASSERT_EQ(tcgetattr(pty.slave(), &keys), 0);
        EXPECT_EQ(keys.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_EQ(keys.c_iflag & IXON, 0u);
        EXPECT_EQ(keys.c_iflag & ICRNL, before.c_iflag & ICRNL) << "Enter as the terminal had it";
        EXPECT_NE(keys.c_lflag & ISIG, 0u) << "Ctrl-C must still ask the door to end";
        // Typed keys are not echoed by the terminal: the door echoes what it accepts.
        ASSERT_TRUE(pty.type("q"));
        EXPECT_EQ(pty.read_all_output(), "");
    }
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    EXPECT_TRUE(testing::same_settings(before, after));
}

// What the sysop types while the door ends, which the door no longer reads, reaches the shell
// as the line it was once the terminal is given back.
TEST(PosixKeyboard, KeysTheDoorLeftUnreadAreALineForTheShell) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    {
        PosixKeyboard keyboard(pty.slave(), true);
        ASSERT_TRUE(pty.type("1\r"));
        ASSERT_TRUE(pty.wait_slave_input(2));
    }
    ASSERT_EQ(fcntl(pty.slave(), F_SETFL, O_NONBLOCK), 0);
    char line[16];
    const ssize_t got = read(pty.slave(), line, sizeof line);
    ASSERT_GT(got, 0) << "no whole line for the shell";
    EXPECT_EQ(std::string(line, static_cast<size_t>(got)), "1\n");
}

TEST(PosixKeyboard, NoOneAtTheConsoleWithoutATerminal) {
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    PosixKeyboard from_pipe(pipe_fds[0], true);
    EXPECT_FALSE(from_pipe.attended());
    close(pipe_fds[0]);
    close(pipe_fds[1]);

    int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(null_fd, 0);
    PosixKeyboard from_null(null_fd, true);
    EXPECT_FALSE(from_null.attended());
    EXPECT_EQ(from_null.read_key(), "");
    EXPECT_EQ(from_null.wait_fd(), -1) << "end of input must stop waking the wait";
    close(null_fd);
}

TEST(PosixKeyboard, DisabledKeyboardReadsNothing) {
    // The terminal is the caller's line: its bytes are not keys.
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
    PosixKeyboard keyboard(pty.slave(), false);
    EXPECT_FALSE(keyboard.attended());
    EXPECT_EQ(keyboard.wait_fd(), -1);
    termios now{};
    ASSERT_EQ(tcgetattr(pty.slave(), &now), 0);
    EXPECT_TRUE(testing::same_settings(before, now));
    ASSERT_TRUE(pty.type("z\r"));
    ASSERT_TRUE(pty.wait_slave_input(2));
    EXPECT_EQ(keyboard.read_key(), "");
}

TEST(PosixKeyboard, ClosedTerminalStopsOfferingItsDescriptor) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    PosixKeyboard keyboard(pty.slave(), true);
    pty.close_master();
    EXPECT_EQ(keyboard.read_key(), "");
    EXPECT_EQ(keyboard.wait_fd(), -1);
    EXPECT_FALSE(keyboard.attended());
}

}  // namespace
}  // namespace parcelon::platform
