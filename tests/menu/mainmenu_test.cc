#include "menu/mainmenu.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "context/door.h"
#include "msgbase/msgbase.h"
#include "platform/fake_platform.h"
#include "platform/scratch_dir.h"

namespace parcelon {
namespace {

using testing::Event;
using testing::FakeDoor;
using testing::ScratchDir;

// A session as start-up hands it to the menu: window 1 open, the line not yet opened, the
// carrier exit not armed.
struct MenuSession {
    // The menu runs in an empty board directory: a download then finds no message base.
    ScratchDir dir{"menu"};
    FakeDoor f;

    explicit MenuSession(const std::string& cmdline = "DORINFO1.DEF RBBS",
                         const std::string& dispmode = "C")
        : f(cmdline, dispmode) {
        f.fake.line.close();
        f.fake.line.close_count = 0;
        f.fake.line.open_count = 0;
        f.door.caller.carrier_armed = false;
    }
    // Runs the menu until the session ends; a script that runs out lets the time run out.
    void run() { EXPECT_THROW(MAINMENU(f.door), SessionEnd); }
    // What the caller saw, colours removed; at the console (no line) what the window showed.
    std::string seen() const { return testing::strip_ansi(f.fake.line.sent); }
};

int occurrences(const std::string& haystack, const std::string& needle) {
    int count = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

constexpr const char* kPrompt = "Please Insert Parcelon Command : ";
constexpr const char* kInvalid = "Invalid Choice. Try Again.";
constexpr const char* kDownload = "No Files Waiting for you. Try again soon !";
constexpr const char* kUpload = "< Please Answer Correctly. To Abort Leave entries BLANK.";
constexpr const char* kGoodbye = "Thank You for using Parcelon Door!";
constexpr const char* kTimeUp = "Time Limit is up !";

TEST(MainMenu, Choices) {
    enum Outcome { kRunsDownload, kRunsUpload, kQuits, kInvalidChoice, kRedraws };
    struct Case {
        const char* choice;
        Outcome outcome;
    } cases[] = {
        {"1", kRunsDownload},    {"1.0", kRunsDownload},  {"2", kRunsUpload},
        {" 2", kRunsUpload},     {"2x", kRunsUpload},     {"&H2", kRunsUpload},
        {"3", kQuits},           {"3.0", kQuits},         {"0", kInvalidChoice},
        {"4", kInvalidChoice},   {"-1", kInvalidChoice},  {"", kInvalidChoice},
        {"1 2", kInvalidChoice}, {"abc", kInvalidChoice}, {"3.01", kInvalidChoice},
        {"1.5", kRedraws},       {"2.25", kRedraws},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("choice '") + c.choice + "'");
        MenuSession m;
        // After the choice nothing more is typed: a dialogue waits until the time is up, a menu
        // drawn again waits at its prompt until then.
        m.f.fake.caller_types(c.choice);
        m.run();
        const std::string seen = m.seen();
        const bool back_at_menu = c.outcome == kInvalidChoice || c.outcome == kRedraws;
        EXPECT_EQ(occurrences(seen, kPrompt), back_at_menu ? 2 : 1);
        EXPECT_EQ(occurrences(seen, kDownload), c.outcome == kRunsDownload ? 1 : 0);
        EXPECT_EQ(occurrences(seen, kUpload), c.outcome == kRunsUpload ? 1 : 0);
        EXPECT_EQ(occurrences(seen, kInvalid), c.outcome == kInvalidChoice ? 1 : 0);
        EXPECT_EQ(m.f.fake.clock.sleeps,
                  c.outcome == kInvalidChoice ? std::vector<int>{3} : std::vector<int>{});
        EXPECT_EQ(occurrences(seen, kGoodbye), c.outcome == kQuits ? 1 : 0);
        EXPECT_EQ(occurrences(seen, kTimeUp), c.outcome == kQuits ? 0 : 1);
        EXPECT_EQ(m.f.fake.line.close_count, 1);
    }
}

std::string esc(const std::string& tail) {
    return "\x1b" + tail;
}

TEST(MainMenu, PassBytesAfterTheTitleBlock) {
    MenuSession m;
    m.f.fake.caller_types("3");
    m.run();
    const std::string& sent = m.f.fake.line.sent;
    const std::string heading = "\xfe MAIN MENU \xfe\r\n \r\n \r\n";
    const size_t after_banner = sent.find(heading);
    ASSERT_NE(after_banner, std::string::npos);

    const std::string green = esc("[0m") + esc("[1m") + esc("[32m") + esc("[40m");
    const std::string item_indent(30, ' ');
    std::string pass;
    for (const char* item : {"1.- Download Files", "2.- Upload Files ", "3.- Quit Back to BBS"}) {
        pass += green + item_indent + item + "\r\n";
    }
    pass += " \r\n \r\n \r\n";
    pass += esc("[0m") + esc("[1m") + esc("[36m") + esc("[40m") + std::string(11, ' ') +
            "You Have Been on 00 Min(s), With 59 Min(s) Remaining.\r\n";
    pass += esc("[0m") + esc("[1m") + esc("[37m") + esc("[40m") + std::string(24, ' ') + kPrompt;
    pass += esc("[0m") + esc("[1m") + esc("[33m") + esc("[40m") + "3";  // the echo, in yellow
    pass += " \r\n \r\n \r\n";                                          // GOODBYE starts here
    EXPECT_EQ(sent.substr(after_banner + heading.size(), pass.size()), pass);
}

// Files waiting for the caller are counted below the items, in their colour, in place of one of
// the blank lines there, so the rest of the screen stays where it was; a file for another user
// or one already collected does not count.
TEST(MainMenu, CountOfWaitingFilesBelowTheItems) {
    MenuSession m;
    m.f.door.SESSION.USERNAME = "John  smith";
    for (const auto& [to, status] : {std::pair{"JOHN SMITH", "+"}, {"JOHN SMITH", "*"},
                                     {"JOHN SMITH", "-"}, {"MARY JONES", "+"}}) {
        msgbase::MSGHEADER header;
        header.TONAME = to;
        header.FILENAME = "A.ZIP";
        header.STATUS = status;
        header.ENDMARK = "Pass.";
        int64_t position = 0;
        ASSERT_EQ(msgbase::APPENDMSG(msgbase::live_set(), header, "", position), 0);
    }
    m.f.fake.caller_types("3");
    m.run();
    const std::string& sent = m.f.fake.line.sent;
    const std::string green = esc("[0m") + esc("[1m") + esc("[32m") + esc("[40m");
    const std::string expected = "3.- Quit Back to BBS\r\n \r\n" + green + std::string(30, ' ') +
                                 "You have 2 file(s) waiting in Parcelon.\r\n \r\n" + esc("[0m") +
                                 esc("[1m") + esc("[36m") + esc("[40m") + std::string(11, ' ') +
                                 "You Have Been on";
    EXPECT_NE(sent.find(expected), std::string::npos) << testing::strip_ansi(sent);
}

TEST(MainMenu, RemainingTimeRecomputedOnEveryPass) {
    MenuSession m;
    for (int i = 0; i < 61; ++i) {
        m.f.fake.then({Event::kTick, ""});
    }
    m.f.fake.caller_types("1.5");
    m.f.fake.caller_types("3");
    m.run();
    const std::string seen = m.seen();
    const size_t first = seen.find("You Have Been on 00 Min(s), With 59 Min(s) Remaining.");
    const size_t second = seen.find("You Have Been on 01 Min(s), With 58 Min(s) Remaining.");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_EQ(occurrences(seen, kGoodbye), 1);
}

TEST(MainMenu, DoorSessionOpensTheLineOnceAndArmsTheCarrierExit) {
    MenuSession m;
    Session& s = m.f.door.SESSION;
    s.COMPORT = 2;
    s.COMIRQ = 3;
    s.DATABITS = 7;
    s.PARITY = 1;
    s.BAUD = 38400;
    s.FLOWCTL = 2;
    m.f.fake.caller_types("1.5");
    m.f.fake.then({Event::kHangUp, ""});
    m.run();
    EXPECT_EQ(m.f.fake.line.open_count, 1);
    EXPECT_EQ(m.f.fake.line.open_args, (std::vector<int>{2, 3, 7, 1, 38400, 2}));
    EXPECT_TRUE(m.f.door.caller.carrier_armed);
    EXPECT_NE(m.f.screen_text().find("Warning: User Dropped Carrier !"), std::string::npos);
    EXPECT_EQ(m.f.fake.line.close_count, 1);
    EXPECT_EQ(occurrences(m.seen(), kGoodbye), 0);
}

// A port the door cannot open (wrong device setting, no permission) ends the session at once
// with the reason, instead of leaving the caller before a silent line until time is up.
TEST(MainMenu, LineThatCannotBeOpenedEndsTheSessionWithItsReason) {
    MenuSession m;
    m.f.door.SESSION.COMPORT = 3;
    m.f.fake.line.open_result = EACCES;
    try {
        MAINMENU(m.f.door);
        ADD_FAILURE() << "the menu returned";
    } catch (const SessionEnd& end) {
        EXPECT_EQ(end.notice,
                  "Cannot open the caller's line, port 3 (setting PARCELON_COM3, device "
                  "/dev/ttyS2): Permission denied.");
    }
    EXPECT_NE(m.f.screen_text().find("Cannot open the caller's line, port 3"), std::string::npos);
    EXPECT_EQ(m.seen().find(kPrompt), std::string::npos);
    EXPECT_EQ(m.f.fake.waiter.waits, 0);
}

TEST(MainMenu, ConsoleSessionKeepsTheLineClosedAndIgnoresAHangUp) {
    MenuSession m("LOCAL");
    m.f.fake.then({Event::kHangUp, ""});
    m.f.fake.sysop_types("3");
    m.run();
    EXPECT_EQ(m.f.fake.line.open_args[0], 0);
    EXPECT_FALSE(m.f.fake.line.is_open());
    EXPECT_FALSE(m.f.door.caller.carrier_armed);
    EXPECT_EQ(m.f.fake.line.close_count, 0);
    const std::string shown = m.f.screen_text();
    EXPECT_EQ(shown.find("Warning: User Dropped Carrier !"), std::string::npos);
    EXPECT_NE(shown.find(kGoodbye), std::string::npos);
    EXPECT_TRUE(m.f.fake.waiter.script.empty());
}

TEST(MainMenu, PlainModeSendsNoEscapeByte) {
    MenuSession m("DORINFO1.DEF RBBS", "M");
    m.f.fake.caller_types("4");  // the invalid-choice message is blinking white in "C"
    m.f.fake.caller_types("3");
    m.run();
    const std::string& sent = m.f.fake.line.sent;
    EXPECT_EQ(sent.find('\x1b'), std::string::npos);
    EXPECT_EQ(occurrences(sent, "\f"), 2);  // each pass clears the screen with a form feed
    EXPECT_EQ(occurrences(sent, kInvalid), 1);
    EXPECT_EQ(occurrences(sent, kGoodbye), 1);
    for (const screen::Cell& cell : m.f.door.local.screen.cells) {
        ASSERT_NE(cell.ch, 0x1b);
    }
}

// Seconds since midnight of an "hh:mm:ss" clock text.
int seconds_of(const std::string& clock) {
    return std::stoi(clock.substr(0, 2)) * 3600 + std::stoi(clock.substr(3, 2)) * 60 +
           std::stoi(clock.substr(6, 2));
}

// What the caller types once a prompt has gone out to them is never dropped, whatever the
// door waits for next (input, a fixed pause): each answer arrives at the first wait after its
// prompt was handed to the line, the Enter in the same read.
TEST(MainMenu, KeysTypedOnceAPromptIsOutAreNeverDropped) {
    MenuSession m;
    const std::vector<std::pair<std::string, std::string>> answers = {
        {kPrompt, "1\r"},                        // a download: no base
        {"Press < ENTER > to Continue.", "\r"},  // its pause
        {kPrompt, "3\r"},                        // quit
    };
    size_t next = 0;
    size_t seen_up_to = 0;
    auto answer_when_prompted = [&] {
        const std::string& sent = m.f.fake.line.sent;
        if (next < answers.size() &&
            sent.find(answers[next].first, seen_up_to) != std::string::npos) {
            m.f.fake.line.receive(answers[next].second);
            seen_up_to = sent.size();
            ++next;
        }
    };
    m.f.fake.waiter.on_wait = answer_when_prompted;
    m.f.fake.clock.on_sleep = answer_when_prompted;
    m.run();
    EXPECT_EQ(next, answers.size());
    EXPECT_EQ(occurrences(m.seen(), kDownload), 1);
    const auto ends = testing::logged(m.f.fake.log, "end");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].at("reason"), "quit") << m.seen();
}

// A minute's limit at the menu's prompt warns after half of it and ends the session at its
// end, going back to the board by its name; the log says why the session ended.
TEST(IdleLimit, APromptNobodyAnswersEndsTheSession) {
    constexpr const char* kWarning = "Warning: No Key Pressed. Session Ends in 30 Sec(s) !\r\n";
    MenuSession m;
    m.f.door.settings.idle_minutes = 1;
    m.f.door.settings.board_name = "Harness Test BBS";
    std::string prompted;
    std::string warned;
    m.f.fake.waiter.on_wait = [&] {
        const std::string& sent = m.f.fake.line.sent;
        if (prompted.empty() && sent.find(kPrompt) != std::string::npos) {
            prompted = m.f.fake.clock.time_of_day();
        }
        if (warned.empty() && sent.find(kWarning) != std::string::npos) {
            warned = m.f.fake.clock.time_of_day();
        }
    };
    m.run();
    const std::string ended = m.f.fake.clock.time_of_day();
    ASSERT_FALSE(prompted.empty());
    ASSERT_FALSE(warned.empty()) << m.seen();
    EXPECT_EQ(seconds_of(warned) - seconds_of(prompted), 30);
    EXPECT_EQ(seconds_of(ended) - seconds_of(prompted), 60);
    const std::string seen = m.seen();
    const size_t limit_up = seen.find("Inactivity Limit is up !\r\n");
    ASSERT_NE(limit_up, std::string::npos) << seen;
    EXPECT_NE(seen.find("Returning Back to Harness Test BBS", limit_up), std::string::npos);
    const auto ends = testing::logged(m.f.fake.log, "end");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].at("reason"), "idle");
}

}  // namespace
}  // namespace parcelon
