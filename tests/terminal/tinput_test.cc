#include "terminal/tinput.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "session/session.h"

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

TEST(Tinput, ChunkHandling) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;  // each arrives on the line in one burst
        std::string result;
        std::string sent;
    } cases[] = {
        {"Enter alone gives the empty text", {"\r"}, "", ""},
        {"backspace erases the last character",
         {"a", "b", "\b", "c", "\r"},
         "ac",
         std::string("ab") + kErase + "c"},
        {"backspace on an empty line prints nothing", {"\b", "x", "\r"}, "x", "x"},
        {"CR LF in one burst neither ends nor enters", {"o", "k", "\r\n", "\r"}, "ok", "ok"},
        {"a burst starting printable is kept whole",
         {"hi\x07there", "\r"},
         "hi\x07there",
         "hi\x07there"},
        {"a burst starting with a control byte is dropped", {"\x01hi", "\r"}, "", ""},
        {"DEL and high bytes are dropped", {"\x7f", "\xe9", "~", "\r"}, "~", "~"},
        {"a burst of CR and more never ends the line", {"\rx", "y", "\r"}, "y", "y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDoor f;
        line_chunks(f, c.chunks);
        std::string result = "untouched";
        TINPUT(f.door, result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(f.fake.line.sent, c.sent);
        EXPECT_EQ(f.screen_row(1), c.result);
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
        EXPECT_EQ(f.fake.line.sent, c.sent);
        EXPECT_TRUE(f.fake.waiter.script.empty());
    }
}

TEST(Tinput, LocalKeysEchoToBothOutputsAndKeysWithoutCodeAreDropped) {
    FakeDoor f;
    f.fake.then({Event::kKey, std::string("\0;", 2)});  // F1
    f.fake.sysop_types("hi");
    std::string result;
    TINPUT(f.door, result);
    EXPECT_EQ(result, "hi");
    EXPECT_EQ(f.fake.line.sent, "hi");
    EXPECT_EQ(f.screen_row(1), "hi");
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
    platform::Platform platform{p.line, p.keyboard, p.clock, p.console, p.runner, waiter, p.log};
    Door door{platform};
    door.SESSION = f.door.SESSION;
    door.window = f.door.window;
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
        EXPECT_FALSE(f.door.screen.cursor_visible);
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
    EXPECT_FALSE(f.door.screen.cursor_visible);
}

TEST(Tinput, HangUpIgnoredInConsoleSession) {
    FakeDoor f("LOCAL");
    f.fake.then({Event::kHangUp, ""});
    f.fake.sysop_types("ok");
    std::string result;
    TINPUT(f.door, result);
    EXPECT_EQ(result, "ok");
    EXPECT_EQ(f.fake.line.close_count, 0);
    EXPECT_TRUE(f.door.screen.cursor_visible);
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
        EXPECT_FALSE(f.door.screen.cursor_visible);
        EXPECT_EQ(f.screen_text(), "");
    }
}

// A line of 66 characters with its last blank at position 60.
const std::string kLongLine = std::string(59, 'a') + " bcdefg";

TEST(Tinput, WordWrap) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::string result;
        std::string carry;
        int erased;
    } cases[] = {
        {"next key after 66 characters", {kLongLine, "k"}, std::string(59, 'a'), "bcdefgk", 7},
        {"Enter on a long line wraps too", {kLongLine, "\r"}, std::string(59, 'a'), "bcdefg\r", 7},
        {"backspace that leaves 66 characters",
         {kLongLine + "h", "\b"},
         std::string(59, 'a'),
         "bcdefg\b",
         7},
        {"a burst keeps all the text before the blank",
         {kLongLine, "xyz"},
         std::string(59, 'a'),
         "bcdefgxyz",
         7},
        {"blank at position 1",
         {" " + std::string(65, 'b'), "c"},
         "",
         std::string(65, 'b') + "c",
         66},
        {"no blank in the first 65 positions",
         {std::string(65, 'a') + " bc", "\r"},
         std::string(65, 'a') + " bc",
         "",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDoor f;
        f.door.SESSION.WRAPMODE = -1;
        line_chunks(f, c.chunks);
        std::string result;
        TINPUT(f.door, result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(f.door.SESSION.WRAPCARRY, c.carry);
        std::string echoed = c.chunks.front();
        if (c.chunks.back() == "\b") {
            echoed += kErase;
        }
        EXPECT_EQ(f.fake.line.sent, echoed + erasures(c.erased));
    }
}

TEST(Tinput, NextCallStartsWithTheCarriedText) {
    FakeDoor f;
    f.door.SESSION.WRAPMODE = -1;
    line_chunks(f, {kLongLine, "\r"});
    std::string first;
    TINPUT(f.door, first);
    f.fake.line.sent.clear();
    f.fake.line.receive("dropped by the flush");
    line_chunks(f, {"x", "\r"});
    std::string second;
    TINPUT(f.door, second);
    EXPECT_EQ(second, "bcdefg\rx");
    EXPECT_EQ(f.fake.line.sent, "bcdefg\rx");
    EXPECT_EQ(f.door.SESSION.WRAPCARRY, "");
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
