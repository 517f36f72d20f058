/*
 * Runs PosixConsole on the slave side of a pseudo-terminal and judges it by the bytes that reach
 * the master side and by the termios settings left on the slave. The fixture prepares a 25x80
 * terminal, notes its settings in `shell` and fills `frame`; a test presents that frame and drains
 * the output with read_all_output. A drain between two steps matters: without it the next search
 * would also find text written by the step before.
 */
#include "platform/console/posix_console.h"

#include <fcntl.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <set>

#include "platform/clock/posix_signals.h"
#include "platform/console/posix_keyboard.h"
#include "platform/pty_pair.h"

namespace parcelon::platform {
namespace {

using screen::Cell;
using screen::VideoMemory;
using testing::PtyPair;

// `row` and `col` count from 0 and the text does not wrap, so it must fit in its row. The title
// put at column 33 is 13 bytes long and fills columns 33 to 45.
void put(VideoMemory& screen, int row, int col, std::string_view cp437, uint8_t attr) {
    for (char c : cp437) {
        screen.at(row, col++) = Cell{static_cast<uint8_t>(c), attr};
    }
}

// The numbers of the colour and rendition sequences (ESC [ ... m) that stand between the
// character drawn before `text` and `text` itself, in `output`.
std::set<int> renditions_before(const std::string& output, const std::string& text) {
    // Only the first place where `text` occurs counts. When it is missing the set stays empty,
    // which makes has_all fail for any number asked of it.
    size_t end = output.find(text);
    std::set<int> numbers;
    if (end == std::string::npos) {
        return numbers;
    }
    size_t i = 0;
    while (i < end) {
        if (output[i] != '\x1b') {
            // The cast matters where char is signed: the bytes of a UTF-8 glyph would be negative
            // there and would not count as drawn. Control characters such as CR and LF draw
            // nothing and keep the numbers.
            if (static_cast<unsigned char>(output[i]) >= 0x20) {
                numbers.clear();  // a character was drawn: what came before is not for `text`
            }
            ++i;
            continue;
        }
        size_t final = i + 1;
        if (final < end && output[final] == '[') {
            ++final;
            // A sequence that starts with ESC [ runs to its first byte from 0x40 to 0x7e; the
            // digits and semicolons before it lie below that range.
            while (final < end && (output[final] < 0x40 || output[final] > 0x7e)) {
                ++final;
            }
        } else {
            ++final;  // ESC ( B and the like: one more byte
        }
        if (final < end && output[final] == 'm' && output[i + 1] == '[') {
            std::string params = output.substr(i + 2, final - i - 2);
            int number = 0;
            // The added semicolon closes the last number. For ESC [ 1;33;44m, `params` is
            // "1;33;44" and the set gains 1, 33 and 44; an empty ESC [ m gives 0, the reset.
            // Numbers gather up and a reset does not remove earlier ones.
            for (char c : params + ";") {
                if (c >= '0' && c <= '9') {
                    number = number * 10 + (c - '0');
                } else {
                    numbers.insert(number);
                    number = 0;
                }
            }
        }
        i = final + 1;
    }
    return numbers;
}

// Asks for a subset: other numbers in `seen`, such as a reset sent first, do no harm.
bool has_all(const std::set<int>& seen, std::initializer_list<int> wanted) {
    for (int n : wanted) {
        if (seen.count(n) == 0) {
            return false;
        }
    }
    return true;
}

// A console made by a test is local to the test's body, so it ends before the fixture closes
// `pty`.
class PtyConsole : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        install_signal_handlers();
        // Curses prefers LINES and COLUMNS to the size the terminal reports, so values inherited
        // from the caller's shell would defeat set_size.
        unsetenv("LINES");
        unsetenv("COLUMNS");
        pty.set_size(25, 80);
        // Must come before a console or keyboard touches the terminal: the tests compare with
        // these settings to see that everything was given back.
        ASSERT_EQ(tcgetattr(pty.slave(), &shell), 0);
        put(frame, 0, 33, "\xFE MAIN MENU \xFE", 0x0E);
        put(frame, 1, 0, "\xDA\xC4\xC4\xC2\xC4\xBF", 0x07);
        put(frame, 2, 0, "\xC3\xC4\xC4\xC5\xC4\xB4", 0x07);
        // The high half of an attribute is blink and background, the low half brightness and
        // foreground, with red and blue swapped against the ANSI order. 0x1E is background 1 (44)
        // and bright 6 (1 and 33); 0x8C is blink (5) on background 0 (40) and bright 4 (1 and 31).
        put(frame, 3, 0, "\x01", 0x1E);
        put(frame, 4, 0, "\xE3", 0x8C);
        put(frame, 24, 0, "status", 0x07);
    }

    // The terminal type is given outright, so the sequences the tests look for do not depend on
    // TERM in the environment.
    std::unique_ptr<PosixConsole> make_console() {
        return std::make_unique<PosixConsole>(pty.slave(), pty.slave(), false, "xterm-256color");
    }

    PtyPair pty;
    termios shell{};
    VideoMemory frame;
};

// The expected strings are whole runs of glyphs, so a cursor move or colour change in the middle
// of a run fails the test as surely as a wrong glyph.
TEST_F(PtyConsole, DrawsGlyphsAsUnicodeAndAttributesAsColours) {
    auto console = make_console();
    ASSERT_FALSE(console->headless());
    console->present(frame);
    std::string out = pty.read_all_output();
    EXPECT_NE(out.find("\u25A0 MAIN MENU \u25A0"), std::string::npos);
    EXPECT_NE(out.find("\u250C\u2500\u2500\u252C\u2500\u2510"), std::string::npos);
    EXPECT_NE(out.find("\u251C\u2500\u2500\u253C\u2500\u2524"), std::string::npos);
    EXPECT_NE(out.find("status"), std::string::npos) << "row 25 must be drawn too";
    // Yellow on blue is bold brown (33) on blue (44); blinking bright red is 5, 1 and 31.
    EXPECT_TRUE(has_all(renditions_before(out, "\u263A"), {1, 33, 44}));
    EXPECT_TRUE(has_all(renditions_before(out, "\u03C0"), {1, 5, 31, 40}));
}

TEST_F(PtyConsole, DrawsOnlyWhatChanged) {
    auto console = make_console();
    console->present(frame);
    ASSERT_NE(pty.read_all_output().find("MAIN MENU"), std::string::npos);

    VideoMemory next = frame;
    // The frame has no Q, so one in the output can only come from this cell.
    put(next, 12, 40, "Q", 0x07);
    console->present(next);
    std::string out = pty.read_all_output();
    EXPECT_NE(out.find('Q'), std::string::npos);
    EXPECT_EQ(out.find("MAIN"), std::string::npos);
    // The frame's own text takes 64 bytes in UTF-8, so a limit of 40 leaves room for a cursor move
    // and the new character but not for drawing it all again.
    EXPECT_LT(out.size(), 40u) << ::testing::PrintToString(out);

    console->present(next);
    out = pty.read_all_output();
    EXPECT_EQ(out.find('Q'), std::string::npos);
    EXPECT_LT(out.size(), 16u) << ::testing::PrintToString(out);
}

TEST_F(PtyConsole, CursorOnAndOffAndTheBell) {
    auto console = make_console();
    frame.cursor_visible = false;
    console->present(frame);
    EXPECT_NE(pty.read_all_output().find("\x1b[?25l"), std::string::npos);
    // No cell changes between the two calls, so the cursor's state has to be compared apart from
    // the cells.
    frame.cursor_visible = true;
    console->present(frame);
    EXPECT_NE(pty.read_all_output().find("\x1b[?25h"), std::string::npos);
    console->bell();
    EXPECT_NE(pty.read_all_output().find('\a'), std::string::npos);
}

TEST_F(PtyConsole, SuspendGivesTheTerminalBackAndResumeRedrawsEverything) {
    auto console = make_console();
    console->present(frame);
    pty.read_all_output();
    termios drawing{};
    ASSERT_EQ(tcgetattr(pty.slave(), &drawing), 0);

    console->suspend();
    std::string out = pty.read_all_output();
    EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos) << "the shell's screen comes back";
    termios suspended{};
    ASSERT_EQ(tcgetattr(pty.slave(), &suspended), 0);
    EXPECT_TRUE(testing::same_settings(suspended, shell));

    console->present(frame);  // a child owns the terminal now
    console->bell();
    EXPECT_EQ(pty.read_all_output(), "");

    // The frame is the same as before the suspend. Drawing only differences would leave whatever a
    // child wrote on the screen, so resume must make the next present draw it all.
    console->resume();
    console->present(frame);
    out = pty.read_all_output();
    EXPECT_NE(out.find("MAIN MENU"), std::string::npos);
    EXPECT_NE(out.find("status"), std::string::npos);
}

// Position of the last `what` in `text` before `end`, or -1.
long last_before(const std::string& text, const std::string& what, size_t end) {
    const size_t at = text.rfind(what, end);
    // With -1 for a missing sequence, the comparison below also fails when neither sequence was
    // sent, since -1 is not greater than -1.
    return at == std::string::npos ? -1 : static_cast<long>(at);
}

TEST_F(PtyConsole, DrawsOnTheNormalScreenAndEndsOnAFreshLineBelowIt) {
    struct Case {
        int rows;
        std::string final_move;  // where the cursor is left, 1-based
        bool scrolls;            // a line end scrolls a fresh line up below the status bar
    } cases[] = {{25, "\x1b[25;1H", true}, {30, "\x1b[26;1H", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        pty.set_size(c.rows, 80);
        auto console = make_console();
        console->present(frame);
        std::string out = pty.read_all_output();
        const size_t drawn = out.find("MAIN MENU");
        ASSERT_NE(drawn, std::string::npos);
        // curses asks for the alternate screen; the console leaves it again before drawing.
        EXPECT_GT(last_before(out, "\x1b[?1049l", drawn), last_before(out, "\x1b[?1049h", drawn))
            << ::testing::PrintToString(out.substr(0, drawn));

        console->suspend();
        out = pty.read_all_output();
        // The lengths are unsigned: for a shorter output the subtraction below would wrap and
        // substr would throw.
        ASSERT_GE(out.size(), c.final_move.size());
        // The move must be the very last thing sent, after the alternate screen is left, because
        // leaving it puts the cursor back where it was saved.
        EXPECT_EQ(out.substr(out.size() - c.final_move.size()), c.final_move)
            << ::testing::PrintToString(out);
        const size_t ended = out.find("\x1b[?1049l");
        ASSERT_NE(ended, std::string::npos);
        EXPECT_EQ(out.substr(0, ended).find("\r\n") != std::string::npos, c.scrolls)
            << ::testing::PrintToString(out);
    }
}

TEST_F(PtyConsole, SmallTerminalGetsTheNoticeUntilItIsLargeEnough) {
    // set_size takes rows first, while the notice names columns first: 20 and 70 here read 70x20
    // there.
    pty.set_size(20, 70);
    auto console = make_console();
    console->present(frame);
    std::string out = pty.read_all_output();
    EXPECT_NE(out.find("The sysop screen needs 80x25; this terminal is 70x20."), std::string::npos)
        << ::testing::PrintToString(out);
    EXPECT_NE(out.find("status"), std::string::npos) << "the status bar stays in view";

    pty.set_size(25, 80);
    // The signal carries no size, so the new one must be set before it is sent. A single-threaded
    // process gets its own signal before kill returns, so present already finds it.
    ASSERT_EQ(kill(getpid(), SIGWINCH), 0);
    console->present(frame);
    out = pty.read_all_output();
    EXPECT_EQ(out.find("sysop screen needs"), std::string::npos);
    EXPECT_NE(out.find("MAIN MENU"), std::string::npos);
    EXPECT_NE(out.find("status"), std::string::npos);
}

TEST_F(PtyConsole, ReportsGoToStandardOutputOnlyWithoutATerminal) {
    int pipe_fds[2];
    // Non-blocking, so that reading the empty pipe in the cases that write nothing returns -1
    // instead of hanging the test.
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK), 0);
    struct Case {
        const char* name;
        int out_fd;
        bool headless;
        bool written;
    } cases[] = {
        {"no terminal (a nightly event)", pipe_fds[1], false, true},
        {"the terminal is the caller's", pty.slave(), true, false},
        {"the sysop's screen shows it", pty.slave(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PosixConsole console(pty.slave(), c.out_fd, c.headless, "xterm-256color");
        console.report("5 message(s) kept");
        char buffer[64] = {};
        const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
        EXPECT_EQ(got > 0 ? std::string(buffer, got) : "", c.written ? "5 message(s) kept\n" : "");
        // In the last case the console is live but has presented nothing, so this also requires
        // that making one leaves the terminal untouched until the first present.
        EXPECT_EQ(pty.read_all_output(), "");
    }
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

TEST_F(PtyConsole, ResizeRedrawsEverything) {
    auto console = make_console();
    console->present(frame);
    pty.read_all_output();
    pty.set_size(30, 100);
    ASSERT_EQ(kill(getpid(), SIGWINCH), 0);
    // The frame is the one already shown, so its text can come out again only through a full
    // redraw.
    console->present(frame);
    std::string out = pty.read_all_output();
    EXPECT_NE(out.find("MAIN MENU"), std::string::npos);
    EXPECT_NE(out.find("status"), std::string::npos);
}

TEST_F(PtyConsole, TerminalGivenBackWhenASessionEndUnwinds) {
    struct SessionOver {};
    try {
        // As the platform holds them: keyboard first, so that the console ends before it.
        PosixKeyboard keyboard(pty.slave(), true);
        auto console = make_console();
        console->present(frame);
        throw SessionOver{};
    } catch (const SessionOver&) {
    }
    // Nothing called suspend, so the sequence and the restored settings are the work of the two
    // destructors.
    std::string out = pty.read_all_output();
    EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    EXPECT_TRUE(testing::same_settings(after, shell));
}

// Curses keeps the terminal as the keyboard set it, Enter's translation to a line feed
// included, so that keys typed while the door ends are a line for the shell.
TEST_F(PtyConsole, CursesKeepsTheKeyboardsSettings) {
    PosixKeyboard keyboard(pty.slave(), true);
    // Read between the making of the keyboard and of the console, so that a later difference can
    // only come from curses.
    termios keys{};
    ASSERT_EQ(tcgetattr(pty.slave(), &keys), 0);
    auto console = make_console();
    console->present(frame);
    termios drawing{};
    ASSERT_EQ(tcgetattr(pty.slave(), &drawing), 0);
    EXPECT_TRUE(testing::same_settings(drawing, keys));
    EXPECT_NE(drawing.c_iflag & ICRNL, 0u);
}

// The descriptors are a real terminal here, so the third argument alone must silence the console.
// The present after resume checks that resume does not wake it.
TEST_F(PtyConsole, HeadlessConsoleLeavesTheTerminalAlone) {
    PosixConsole console(pty.slave(), pty.slave(), true, "xterm-256color");
    EXPECT_TRUE(console.headless());
    console.present(frame);
    console.bell();
    console.suspend();
    console.resume();
    console.present(frame);
    EXPECT_EQ(pty.read_all_output(), "");
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    EXPECT_TRUE(testing::same_settings(after, shell));
}

TEST(PosixConsole, HeadlessWithoutATerminal) {
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK), 0);
    {
        // Descriptor 0 may or may not be a terminal when the tests run; output to a pipe must be
        // enough to make the console headless. The block ends the console before the pipe is read,
        // so output from its destructor would count too.
        PosixConsole console(0, pipe_fds[1], false, "xterm-256color");
        EXPECT_TRUE(console.headless());
        VideoMemory screen;
        put(screen, 0, 0, "hello", 0x07);
        console.present(screen);
        console.bell();
    }
    char byte;
    // The write end is still open, so an empty pipe gives -1; closing it first would give 0, the
    // end of input.
    EXPECT_EQ(read(pipe_fds[0], &byte, 1), -1) << "something was written to a non-terminal";
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

}  // namespace
}  // namespace parcelon::platform
