#include "terminal/tinput.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "context/door.h"
#include "platform/fake_platform.h"

namespace parcelon {
namespace {

using testing::Event;
using testing::FakeDoor;

constexpr const char* kErase = "\x08 \x08";

std::string erasures(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += kErase;
    }
    return text;
}

void line_chunks(FakeDoor& f, const std::vector<std::string>& chunks) {
    for (const std::string& chunk : chunks) {
        f.fake.then({Event::kLine, chunk});
    }
}

// Each burst arrives on the line in one read. What the caller's terminal sends counts byte by
// byte, whatever the reads: only characters 32-126 are ever stored or echoed.
TEST(Tinput, BurstsCountByteByByte) {
    struct Case {
        const char* name;
        std::vector<std::string> bursts;
        std::string stored;
        std::string echoed;
    } cases[] = {
        {"Enter alone gives the empty text", {"\r"}, "", ""},
        {"CR LF in one read ends the line", {"3\r\n"}, "3", "3"},
        {"CR NUL in one read ends the line", {"3", std::string("\r\0", 2)}, "3", "3"},
        {"a lone LF is Enter, as a telnet client in line mode sends it", {"ab\n"}, "ab", "ab"},
        {"a lone LF in a read of its own is Enter", {"ab", "\n"}, "ab", "ab"},
        {"a pasted field ends at its CR", {"Jane Doe\r"}, "Jane Doe", "Jane Doe"},
        {"what follows Enter in the read was typed ahead", {"Jane Doe\rSubject\r"}, "Jane Doe",
         "Jane Doe"},
        {"DEL erases", {"Jane Dox", "\x7f", "e\r"}, "Jane Doe", std::string("Jane Dox") + kErase + "e"},
        {"BS erases", {"a", "b", "\b", "c", "\r"}, "ac", std::string("ab") + kErase + "c"},
        {"erases within one read", {"abc\x7f\x7f\bd\r"}, "d", "abc" + erasures(3) + "d"},
        {"an erase with nothing shown is ignored", {"\x7f\b", "x\r"}, "x", "x"},
        {"arrow keys type nothing", {"a", "\x1b[A", "\x1b[D\x1bOB", "b\r"}, "ab", "ab"},
        {"function and modified keys type nothing", {"\x1b[15~\x1b[1;5C\x1bOP\x1bO2Qz\r"}, "z",
         "z"},
        {"a sequence split over reads", {"a\x1b", "[", "6", "nb\r"}, "ab", "ab"},
        {"an Alt key types nothing", {"a\x1bxb\r"}, "ab", "ab"},
        {"a title string up to BEL", {"x\x1b]0;title\x07y\r"}, "xy", "xy"},
        {"a clipboard write up to ST", {"x\x1b]52;c;aGk=\x1b\\y\r"}, "xy", "xy"},
        {"a device control string over reads", {"x\x1bPq#0;2", ";0\r\x1b", "\\y\r"}, "xy", "xy"},
        {"SUB cancels a sequence", {"\x1b[1\x1a" "a\r"}, "a", "a"},
        {"a receiver's repeated Zmodem frame types nothing",
         {"ab", "**\x18" "B0800000000022d\r\x8a\x11", "c\r"},
         "abc",
         "abc"},
        {"a Zmodem frame cut between reads", {"a", "**\x18" "B08000", "00000022d\r\x8a", "b\r"},
         "ab", "ab"},
        {"a control byte ends a sequence and counts", {"a\x1b[2\bc\r"}, "c",
         std::string("a") + kErase + "c"},
        {"C1 bytes are dropped, not read as CSI", {"A\x9b" "2J\x9b" "5i.T\r"}, "A2J5i.T",
         "A2J5i.T"},
        {"a UTF-8 letter is dropped and swallows nothing", {"\xc5\x9bx\xc3\xa9y\r"}, "xy", "xy"},
        // Telnet commands that reach a plain line: a board that negotiated with the caller
        // and handed over the connection passes on what the caller's client still says, such
        // as the window size after a resize (80 x 25 carries a 'P', 24 rows a CAN).
        {"a window-size report types nothing",
         {"ab", std::string("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", 9), "c\r"},
         "abc",
         "abc"},
        {"a window-size report with a CAN in it leaves the typing after it alone",
         {"ab", std::string("\xff\xfa\x1f\x00\x64\x00\x18\xff\xf0", 9), "c\r"},
         "abc",
         "abc"},
        {"a window-size report cut between reads",
         {"a\xff", std::string("\xfa\x1f\x00", 3), std::string("\x50\x00\x19\xff", 4),
          "\xf0" "b\r"},
         "ab",
         "ab"},
        {"telnet options offered or asked for type nothing",
         {"a", "\xff\xfb\x22\xff\xfd\x20\xff\xf1", "b\r"},
         "ab",
         "ab"},
        {"a 255 that begins no telnet command swallows nothing", {"a\xff" "b\r"}, "ab", "ab"},
        {"a 255 before a CR LF leaves one Enter", {"a\xff\r\n"}, "a", "a"},
        {"other control bytes are dropped",
         {std::string("a\0\x01\x07\t\x0c\x1a\x7f", 8), "b\x9c\xff\r"},
         "b",
         std::string("a") + kErase + "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDoor f;
        line_chunks(f, c.bursts);
        std::string result = "untouched";
        TINPUT(f.door, result);
        EXPECT_EQ(result, c.stored);
        EXPECT_EQ(f.sent(), c.echoed);
        EXPECT_EQ(f.screen_row(1), c.stored);
        EXPECT_TRUE(f.fake.waiter.script.empty());
    }
}

// A telnet client's CR LF or CR NUL may be cut between two reads: the LF or NUL then reaches
// the next prompt, which it must neither end nor enter into. A caller whose Enter is LF alone
// gets every line ended by it.
TEST(Tinput, LineEndCutBetweenReadsLeavesTheNextLineAlone) {
    struct Case {
        std::vector<std::string> bursts;
        std::string second;
    } cases[] = {
        {{"ab\r", "\ncd", "\r"}, "cd"},
        {{"ab\r", std::string("\0cd", 3), "\r"}, "cd"},
        {{"ab\r", "\n", "cd\n"}, "cd"},
        {{"ab\n", "\n"}, ""},
        {{"ab\n", "cd\n"}, "cd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bursts));
        FakeDoor f;
        line_chunks(f, c.bursts);
        std::string first;
        TINPUT(f.door, first);
        std::string second = "untouched";
        TINPUT(f.door, second);
        EXPECT_EQ(first, "ab");
        EXPECT_EQ(second, c.second);
        EXPECT_EQ(f.sent(), "ab" + c.second);
        EXPECT_TRUE(f.fake.waiter.script.empty());
    }
}

// A caller's terminal that shows its own typing (a telnet client in line mode) gets no echo,
// not even of an erase; the local window still shows the line.
TEST(Tinput, NoEchoToACallerWhoseTerminalEchoes) {
    FakeDoor f;
    f.door.SESSION.WRAPMODE = -1;
    f.fake.line.caller_echoes_now = true;
    line_chunks(f, {"Jane Dox\x7f" "e\n"});
    std::string result;
    TINPUT(f.door, result);
    EXPECT_EQ(result, "Jane Doe");
    EXPECT_EQ(f.sent(), "");
    EXPECT_EQ(f.screen_row(1), "Jane Doe");
}

// A sequence the line leaves open over a pause of the caller was a lone ESC (or a frame a
// stray CAN began): once the clock
// has shown two new seconds, the next byte counts again; a shorter gap is a sequence cut
// between two packets, and it goes on.
TEST(Tinput, OpenSequenceEndsAfterAPause) {
    const Event tick{Event::kTick, ""};
    auto line = [](std::string bytes) { return Event{Event::kLine, std::move(bytes)}; };
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::string stored;
    } cases[] = {
        {"lone ESC, two seconds", {line("a\x1b"), tick, tick, line("b"), line("\r")}, "ab"},
        {"ESC and a key within a second", {line("a\x1b"), tick, line("b"), line("\r")}, "a"},
        {"cut CSI within a second", {line("a\x1b[1;"), tick, line("5Cb\r")}, "ab"},
        {"unended title string, two seconds",
         {line("a\x1b]0;ti"), tick, tick, line("b\r")},
         "ab"},
        {"a cancel's erases erase nothing",
         {line("abc"), line(std::string(8, '\x18') + std::string(10, '\b')), tick, tick,
          line("d\r")},
         "abcd"},
        {"a title string takes CR until its pause",
         {line("a\x1b]0;ti"), tick, line("tle\r"), tick, tick, line("b\r")},
         "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDoor f;
        for (const Event& event : c.events) {
            f.fake.then(event);
        }
        std::string result;
        TINPUT(f.door, result);
        EXPECT_EQ(result, c.stored);
        EXPECT_EQ(f.sent(), c.stored);
        EXPECT_TRUE(f.fake.waiter.script.empty());
    }
}

// A caller who floods the line fills one line and no more: the rest is neither echoed nor
// kept, and Enter (or a backspace that makes room) still works.
TEST(Tinput, FloodedLineStopsAtItsLimit) {
    const std::string full(255, 'a');
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::string result;
        std::string sent;
    } cases[] = {
        {"one long burst", {std::string(10'000, 'a'), "b", "\r"}, full, full},
        {"key by key", {full, "b", "c", "\r"}, full, full},
        {"backspace makes room",
         {std::string(300, 'a'), "\b", "z", "\r"},
         full.substr(1) + "z",
         full + kErase + "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDoor f;
        line_chunks(f, c.chunks);
        std::string result;
        TINPUT(f.door, result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(f.sent(), c.sent);
        EXPECT_TRUE(f.fake.waiter.script.empty());
    }
}

// A field of a given width takes no key past it: what the caller sees is what is stored.
TEST(Tinput, FieldStopsAtItsWidth) {
    struct Case {
        const char* name;
        size_t width;
        std::vector<std::string> chunks;
        std::string result;
        std::string sent;
    } cases[] = {
        {"a burst past the width", 12, {"ABCDEFGH.ZIPX\r"}, "ABCDEFGH.ZIP", "ABCDEFGH.ZIP"},
        {"keys past the width", 3, {"ab", "c", "d", "e", "\r"}, "abc", "abc"},
        {"an erase makes room", 3, {"abcd", "\b", "z\r"}, "abz", std::string("abc") + kErase + "z"},
        {"a width past the line's limit is the limit", 1000, {std::string(300, 'a'), "\r"},
         std::string(255, 'a'), std::string(255, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDoor f;
        line_chunks(f, c.chunks);
        std::string result;
        TINPUT(f.door, result, c.width);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(f.sent(), c.sent);
    }
}

// Local keys count one key at a time: no escape sequences, and BS is the backspace key.
TEST(Tinput, LocalKeysEchoToBothOutputsAndControlKeysAreDropped) {
    FakeDoor f;
    for (const std::string& key : {std::string("\0;", 2), std::string("\x1b"), std::string("["),
                                   std::string("h"), std::string("\x7f"), std::string("\xe9"),
                                   std::string("\b"), std::string("i")}) {
        f.fake.then({Event::kKey, key});  // F1, ESC, [, h, DEL, a high byte, BS, i
    }
    f.fake.then({Event::kKey, "\r"});
    std::string result;
    TINPUT(f.door, result);
    EXPECT_EQ(result, "[i");
    EXPECT_EQ(f.sent(), std::string("[h") + kErase + "i");
    EXPECT_EQ(f.screen_row(1), "[i");
}

// The keyboard and the line are apart: a local key in the middle of the caller's sequence
// neither ends it nor is swallowed by it.
TEST(Tinput, LocalKeyLeavesTheCallersSequenceOpen) {
    FakeDoor f;
    f.fake.then({Event::kLine, "\x1b["});
    f.fake.then({Event::kKey, "k"});
    f.fake.then({Event::kLine, "Ax"});
    f.fake.then({Event::kKey, "\r"});
    std::string result;
    TINPUT(f.door, result);
    EXPECT_EQ(result, "kx");
}

TEST(Tinput, TypedAheadLineBytesDroppedButKeysKept) {
    FakeDoor f;
    f.fake.line.receive("typed ahead\r");
    f.fake.keyboard.press("k");
    f.fake.caller_types("x");
    std::string result;
    TINPUT(f.door, result);
    EXPECT_EQ(result, "kx");
    EXPECT_EQ(f.fake.line.flush_count, 1);
}

// Delivers, at each wait, one step of a script that may fill the keyboard and the line at once;
// once the script is used up the clock moves on, so a stuck input ends at its time limit.
class BurstWaiter : public platform::Waiter {
  public:
    explicit BurstWaiter(testing::FakeClock& clock) : clock_(clock) {}
    void wait_for_input() override {
        if (steps.empty()) {
            clock_.advance(1);
            return;
        }
        std::function<void()> step = steps.front();
        steps.erase(steps.begin());
        step();
    }
    bool termination_requested() const override { return false; }
    std::vector<std::function<void()>> steps;

  private:
    testing::FakeClock& clock_;
};

TEST(Tinput, KeyboardGoesBeforeWaitingLineBytes) {
    FakeDoor f;
    testing::FakePlatform& p = f.fake;
    BurstWaiter waiter(p.clock);
    platform::Platform platform{p.line,   p.keyboard, p.clock, p.console,
                                p.runner, waiter,     p.log,   p.watch};
    Door door{platform};
    door.SESSION = f.door.SESSION;
    door.local.window = f.door.local.window;
    waiter.steps.push_back([&] {
        p.line.receive("L");
        p.keyboard.press("k");
        p.keyboard.press("e");
    });
    waiter.steps.push_back([&] { p.keyboard.press("\r"); });
    std::string result;
    TINPUT(door, result);
    EXPECT_EQ(result, "keL");
}

TEST(Tinput, WaitsAtTheAllowanceAndEndsOneSecondLater) {
    {
        FakeDoor f;  // started 10:00:00, allowed 00:59:00
        f.fake.clock.set_time("10:58:59");
        f.fake.then({Event::kTick, ""});
        f.fake.then({Event::kKey, "\r"});
        std::string result = "untouched";
        TINPUT(f.door, result);
        EXPECT_EQ(result, "");
        EXPECT_EQ(f.screen_row(25).substr(3, 8), "00:59:00");
    }
    {
        FakeDoor f;
        f.fake.clock.set_time("10:58:59");
        f.fake.then({Event::kTick, ""});
        f.fake.then({Event::kTick, ""});
        f.fake.then({Event::kKey, "\r"});
        std::string result = "untouched";
        EXPECT_THROW(TINPUT(f.door, result), SessionEnd);
        EXPECT_EQ(result, "untouched");
        EXPECT_NE(f.screen_text().find("Time Limit is up !"), std::string::npos);
        EXPECT_EQ(f.fake.line.close_count, 1);
        EXPECT_FALSE(f.door.local.screen.cursor_visible);
    }
}

TEST(Tinput, StatusBarAndScreenCurrentBeforeEachWait) {
    FakeDoor f;
    f.fake.caller_types("ab");
    std::string result;
    TINPUT(f.door, result);
    EXPECT_EQ(f.fake.console.presents, f.fake.waiter.waits);
    EXPECT_EQ(f.screen_row(25).substr(3, 8), "00:00:00");
    EXPECT_EQ(f.screen_row(24).substr(0, 2), "\xc3\xc4");
}

TEST(Tinput, StatusClockShowsEverySecondOfTheWait) {
    FakeDoor f;  // started 10:00:00
    std::vector<std::string> shown;
    f.fake.waiter.on_wait = [&] { shown.push_back(f.screen_row(25).substr(3, 8)); };
    f.fake.then({Event::kTick, ""});
    f.fake.then({Event::kTick, ""});
    f.fake.then({Event::kTick, ""});
    f.fake.then({Event::kKey, "\r"});
    std::string result;
    TINPUT(f.door, result);
    EXPECT_EQ(shown, (std::vector<std::string>{"00:00:00", "00:00:01", "00:00:02", "00:00:03"}));
}

// Every pass of the wait loop reads the keyboard once; a pass that finds no input must block
// in the waiter before the next one, so the passes are the waits plus the two that found input.
TEST(Tinput, EveryIdlePassBlocksInTheWaiter) {
    FakeDoor f;
    for (int i = 0; i < 5; ++i) {
        f.fake.then({Event::kTick, ""});
    }
    f.fake.then({Event::kLine, "a"});
    for (int i = 0; i < 3; ++i) {
        f.fake.then({Event::kTick, ""});
    }
    f.fake.then({Event::kKey, "\r"});
    std::string result;
    TINPUT(f.door, result);
    EXPECT_EQ(result, "a");
    EXPECT_EQ(f.fake.waiter.waits, 10);
    EXPECT_EQ(f.fake.keyboard.reads, f.fake.waiter.waits + 2);
}

TEST(Tinput, HangUpEndsDoorSession) {
    FakeDoor f;
    f.fake.caller_types("ab");
    f.fake.waiter.script.pop_back();  // no Enter: the caller hangs up instead
    f.fake.then({Event::kHangUp, ""});
    std::string result = "untouched";
    EXPECT_THROW(TINPUT(f.door, result), SessionEnd);
    EXPECT_EQ(result, "untouched");
    EXPECT_NE(f.screen_text().find("Warning: User Dropped Carrier !"), std::string::npos);
    EXPECT_FALSE(f.fake.line.is_open());
    EXPECT_FALSE(f.door.local.screen.cursor_visible);
}

TEST(Tinput, HangUpIgnoredInConsoleSession) {
    FakeDoor f("LOCAL");
    f.fake.then({Event::kHangUp, ""});
    f.fake.sysop_types("ok");
    std::string result;
    TINPUT(f.door, result);
    EXPECT_EQ(result, "ok");
    EXPECT_EQ(f.fake.line.close_count, 0);
    EXPECT_TRUE(f.door.local.screen.cursor_visible);
    EXPECT_EQ(f.screen_text(), "ok");
}

TEST(Tinput, TerminationRequestEndsInOrder) {
    for (const char* cmdline : {"DORINFO1.DEF RBBS", "LOCAL"}) {
        SCOPED_TRACE(cmdline);
        FakeDoor f(cmdline);
        f.fake.waiter.terminate = true;
        std::string result = "untouched";
        EXPECT_THROW(TINPUT(f.door, result), SessionEnd);
        EXPECT_EQ(result, "untouched");
        EXPECT_EQ(f.fake.line.close_count, f.door.SESSION.console() ? 0 : 1);
        EXPECT_FALSE(f.door.local.screen.cursor_visible);
        EXPECT_EQ(f.screen_text(), "");
    }
}

// A line of 66 characters with its last blank at position 60.
const std::string kLongLine = std::string(59, 'a') + " bcdefg";

// The key that comes when the line has grown past 65 characters cuts it at its last blank;
// the cut-off word and that key (with what came along in its read) start the next line.
TEST(Tinput, WordWrap) {
    struct Case {
        const char* name;
        std::vector<std::string> bursts;
        std::string result;
        std::string carry;
        std::string sent;
    } cases[] = {
        {"next key after 66 characters", {kLongLine, "k"}, std::string(59, 'a'), "bcdefgk",
         kLongLine + erasures(7)},
        {"the same keys in one read", {kLongLine + "k"}, std::string(59, 'a'), "bcdefgk",
         kLongLine + erasures(7)},
        {"Enter on a long line wraps too", {kLongLine, "\r"}, std::string(59, 'a'), "bcdefg\r",
         kLongLine + erasures(7)},
        {"so does a lone LF", {kLongLine, "\n"}, std::string(59, 'a'), "bcdefg\r",
         kLongLine + erasures(7)},
        {"the rest of the read goes along as it came",
         {kLongLine, "x\x1b[Ay"},
         std::string(59, 'a'),
         "bcdefgx\x1b[Ay",
         kLongLine + erasures(7)},
        {"bytes that type nothing do not wrap",
         {kLongLine, "\x1b[A", std::string("\0\x9b", 2), "k"},
         std::string(59, 'a'),
         "bcdefgk",
         kLongLine + erasures(7)},
        {"an erase at 66 characters does not wrap",
         {kLongLine, "\x7f", "\r"},
         kLongLine.substr(0, 65),
         "",
         kLongLine + kErase},
        {"blank at position 1",
         {" " + std::string(65, 'b'), "c"},
         "",
         std::string(65, 'b') + "c",
         " " + std::string(65, 'b') + erasures(66)},
        {"no blank in the first 65 positions",
         {std::string(65, 'a') + " bc", "\r"},
         std::string(65, 'a') + " bc",
         "",
         std::string(65, 'a') + " bc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDoor f;
        f.door.SESSION.WRAPMODE = -1;
        line_chunks(f, c.bursts);
        std::string result;
        TINPUT(f.door, result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(f.door.SESSION.WRAPCARRY, c.carry);
        EXPECT_EQ(f.sent(), c.sent);
    }
}

// The next call types the carried bytes again, by the same rules as any the caller sends: a
// carried Enter ends that line at once, what followed it is carried on, a sequence types
// nothing, and a paste of a whole paragraph flows on line after line.
TEST(Tinput, NextCallTypesTheCarriedBytes) {
    const std::string paragraph = "x " + std::string(62, 'y') + "q";
    struct Case {
        const char* name;
        std::vector<std::string> bursts;  // the first call's, then the later calls'
        std::vector<std::string> results;
        std::string second_sent;
        std::string carry;
    } cases[] = {
        {"Enter carried", {kLongLine, "\r"}, {std::string(59, 'a'), "bcdefg"}, "bcdefg", ""},
        {"text after Enter carried on",
         {kLongLine, "xy\rmore"},
         {std::string(59, 'a'), "bcdefgxy"},
         "bcdefgxy",
         "more"},
        {"a carried sequence types nothing",
         {kLongLine, "x\x1b[Ay", "z", "\r"},
         {std::string(59, 'a'), "bcdefgxyz"},
         "bcdefgxyz",
         ""},
        {"a carried sequence goes on in the next read",
         {kLongLine, "x\x1b[", "A", "\r"},
         {std::string(59, 'a'), "bcdefgx"},
         "bcdefgx",
         ""},
        {"a pasted paragraph wraps again",
         {kLongLine, paragraph},
         {std::string(59, 'a'), "bcdefgx"},
         "bcdefgx " + std::string(58, 'y') + erasures(59),
         std::string(62, 'y') + "q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDoor f;
        f.door.SESSION.WRAPMODE = -1;
        line_chunks(f, c.bursts);
        std::vector<std::string> results(2);
        TINPUT(f.door, results[0]);
        f.clear_sent();
        TINPUT(f.door, results[1]);
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(f.sent(), c.second_sent);
        EXPECT_EQ(f.door.SESSION.WRAPCARRY, c.carry);
        EXPECT_TRUE(f.fake.waiter.script.empty());
    }
}

// A text of several lines pasted into the lines of a message fills line after line, however
// the line cuts it into reads; at any other prompt what follows Enter was typed ahead.
TEST(Tinput, PastedLinesOfATextAreEachALine) {
    std::vector<std::string> lines;
    std::string paste;
    for (int i = 0; i < 12; ++i) {
        lines.push_back("Pasted line number " + std::to_string(i) + " of the text");
        paste += lines.back() + "\r\n";
    }
    ASSERT_GT(paste.size(), 256u);  // more than one read takes
    FakeDoor f;
    f.door.SESSION.WRAPMODE = -1;
    f.fake.line.receive(paste);
    for (const std::string& line : lines) {
        std::string result;
        TINPUT(f.door, result);
        EXPECT_EQ(result, line);
    }
    EXPECT_EQ(f.fake.line.flush_count, 0);
    // The LF of the last line's CR LF ends no empty line after it.
    f.fake.then({Event::kLine, "last\r"});
    std::string last;
    TINPUT(f.door, last);
    EXPECT_EQ(last, "last");

    FakeDoor prompt;
    prompt.fake.line.receive("typed ahead\r");
    prompt.fake.then({Event::kLine, "JANE DOE\rSubject\r"});
    prompt.fake.then({Event::kLine, "x\r"});
    std::string answers[2];
    TINPUT(prompt.door, answers[0]);
    TINPUT(prompt.door, answers[1]);
    EXPECT_EQ(answers[0], "JANE DOE");
    EXPECT_EQ(answers[1], "x");
}

TEST(Tinput, WrapOffLetsTheLineGrow) {
    FakeDoor f;
    line_chunks(f, {kLongLine, "k", "\r"});
    std::string result;
    TINPUT(f.door, result);
    EXPECT_EQ(result, kLongLine + "k");
    EXPECT_EQ(f.door.SESSION.WRAPCARRY, "");
}

}  // namespace
}  // namespace parcelon
