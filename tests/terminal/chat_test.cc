// The sysop's chat with the caller, started from a prompt with scripted keys on both sides.
#include "terminal/chat.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake_platform.h"
#include "terminal/output.h"
#include "terminal/sysop_keys.h"
#include "terminal/tinput.h"

namespace parcelon {
namespace {

using testing::Event;
using testing::FakeDoor;
using testing::logged;
using testing::strip_ansi;

const std::string kAltC(kKeyAltC);
constexpr const char* kPrompt = "Please Insert Parcelon Command : ";

void keys(FakeDoor& f, const std::string& typed) {
    for (char c : typed) {
        f.fake.then({Event::kKey, std::string(1, c)});
    }
}

void line(FakeDoor& f, const std::string& typed) {
    for (char c : typed) {
        f.fake.then({Event::kLine, std::string(1, c)});
    }
}

void ticks(FakeDoor& f, int seconds) {
    for (int i = 0; i < seconds; ++i) {
        f.fake.then({Event::kTick, ""});
    }
}

// A prompt in colour with "1" typed at it, as the main menu leaves it.
void at_prompt(FakeDoor& f) {
    TCOLOR(f.door, 10, 0);
    print(f.door, "Some menu line");
    TCOLOR(f.door, 15, 0);
    print_stay(f.door, kPrompt);
    TCOLOR(f.door, 14, 0);
    line(f, "1");
}

// The sysop and the caller talk across each other; the dialogue then goes on with its line.
TEST(Chat, BothSidesLinesAreMarkedAndTheScreensComeBack) {
    FakeDoor f;
    f.door.SESSION.TIMEALLOWED = "00:30:00";
    at_prompt(f);
    std::string window_before;
    std::string sent_before;
    f.fake.then({Event::kKey, kAltC});
    // What the window held just before the chat began; and what the caller types as the
    // sysop ends the chat arrives in the same moment as the Esc.
    f.fake.waiter.on_wait = [&] {
        if (f.fake.waiter.script.empty()) {
            return;
        }
        const std::string& next = f.fake.waiter.script.front().bytes;
        if (window_before.empty() && next == kAltC) {
            window_before = f.screen_text();
        } else if (next == "\x1b") {
            f.fake.line.receive("bye");
        }
    };
    keys(f, "Hi");
    line(f, "hel");
    keys(f, " there\r");
    line(f, "lo\r");
    ticks(f, 40);
    f.fake.then({Event::kKey, "\x1b"});
    line(f, "2\r");
    std::string result;
    flush_line(f.door.caller, f.door.sys.line);
    f.fake.line.sent.clear();
    TINPUT(f.door, result);
    flush_line(f.door.caller, f.door.sys.line);
    EXPECT_EQ(result, "12");

    const std::string sent = f.fake.line.sent;
    const std::string text = strip_ansi(sent);
    // Each side's line goes on below the other's, with its mark and what it had typed so far.
    EXPECT_NE(text.find("Chat with the Sysop\r\n\r\nSysop> "), std::string::npos) << text;
    EXPECT_NE(text.find("Sysop> Hi\r\nJOHN SMITH> hel\r\nSysop> Hi there\r\n"
                        "JOHN SMITH> hello\r\nJOHN SMITH> bye"),
              std::string::npos)
        << text;
    // In two colours: the sysop's yellow, the caller's light cyan.
    EXPECT_NE(sent.find("\x1b[1m\x1b[33m\x1b[40mSysop> Hi"), std::string::npos);
    EXPECT_NE(sent.find("\x1b[1m\x1b[36m\x1b[40mJOHN SMITH> hel"), std::string::npos);

    // The caller's screen is drawn again from the window: cleared, the menu line in green, the
    // prompt in white, the cursor after the "1" in the echo's yellow, then the "2".
    const size_t redraw = sent.rfind("\x1b[2J\x1b[H");
    ASSERT_NE(redraw, std::string::npos);
    EXPECT_EQ(strip_ansi(sent.substr(redraw)), std::string("Some menu line\r\n") + kPrompt + "12");
    EXPECT_NE(sent.find("\x1b[0m\x1b[1m\x1b[32m\x1b[40mSome menu line", redraw), std::string::npos);
    EXPECT_NE(sent.find("\x1b[0m\x1b[1m\x1b[33m\x1b[40m2", redraw), std::string::npos);
    // The local window cell for cell, with the "2" typed after it.
    ASSERT_FALSE(window_before.empty());
    EXPECT_EQ(f.screen_text(), window_before + "2");

    // The chat's seconds are given back to the caller.
    const auto chats = logged(f.fake.log, "chat");
    ASSERT_EQ(chats.size(), 2u);
    EXPECT_EQ(chats[1].at("seconds"), "40");
    EXPECT_EQ(f.door.SESSION.TIMEALLOWED, "00:30:40");
    EXPECT_EQ(chats[1].at("allowed"), "00:30:40");
}

// A chat longer than the idle limit and than the time left ends neither; Alt-C ends it as Esc
// does, and the prompt's wait starts afresh.
TEST(Chat, NeitherTheIdleLimitNorTheTimeLimitRunsWhileChatting) {
    FakeDoor f;
    f.door.settings.idle_minutes = 1;
    f.door.SESSION.TIMEALLOWED = "00:01:00";
    at_prompt(f);
    f.fake.then({Event::kKey, kAltC});
    ticks(f, 120);
    f.fake.then({Event::kKey, kAltC});
    ticks(f, 20);
    line(f, "\r");
    std::string result;
    TINPUT(f.door, result);
    EXPECT_EQ(result, "1");
    EXPECT_EQ(f.door.SESSION.TIMEALLOWED, "00:03:00");
    EXPECT_TRUE(logged(f.fake.log, "end").empty());
}

// The other hot keys work in a chat: Alt-H ends the session from it.
TEST(Chat, TheHangUpKeyEndsTheSessionFromAChat) {
    FakeDoor f;
    at_prompt(f);
    f.fake.then({Event::kKey, kAltC});
    keys(f, "bye");
    f.fake.then({Event::kKey, std::string(kKeyAltH)});
    std::string result;
    EXPECT_THROW(TINPUT(f.door, result), SessionEnd);
    EXPECT_NE(strip_ansi(f.fake.line.sent).find("Sysop> bye\r\nThe Sysop has ended your session."),
              std::string::npos);
    EXPECT_EQ(f.fake.line.disconnects, 1);
    const auto ends = logged(f.fake.log, "end");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].at("reason"), "sysop");
}

// At the console the sysop is the one at the prompt: Alt-C starts no chat and types nothing.
TEST(Chat, NoChatAtTheConsole) {
    FakeDoor f("LOCAL");
    f.fake.then({Event::kKey, kAltC});
    f.fake.sysop_types("3");
    std::string result;
    TINPUT(f.door, result);
    EXPECT_EQ(result, "3");
    EXPECT_EQ(f.screen_text(), "3");
    EXPECT_TRUE(logged(f.fake.log, "chat").empty());
}

}  // namespace
}  // namespace parcelon
