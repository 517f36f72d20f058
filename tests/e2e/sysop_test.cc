// The sysop's side of the real door: the screen it leaves behind in a terminal that keeps an
// alternate screen (tmux), a terminal that is too small, the hot keys and Ctrl-C, the idle
// limit, and the log of a session and of a nightly purge.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/board_log.h"
#include "e2e/caller_keys.h"
#include "e2e/door_harness.h"
#include "e2e/fault_board.h"
#include "e2e/tmux_screen.h"
#include "platform/fake_platform.h"
#include "terminal/sysop_keys.h"

namespace parcelon::e2e {
namespace {

using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kBoardName = "Harness Test BBS";
constexpr const char* kEndedBySysop = "The Sysop has ended your session.";

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The hot keys' changes of the allowance in the log, as "+5 00:50:00".
std::vector<std::string> time_changes(const BoardDir& board) {
    std::vector<std::string> changes;
    for (auto& line : log_of(board)) {
        if (line["event"] == "time") {
            changes.push_back(line["change"] + " " + line["allowed"]);
        }
    }
    return changes;
}

class SysopScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tmux_available()) {
            GTEST_SKIP() << "tmux is not installed";
        }
    }

    // Waits for `text` on the screen, then types `keys` and Enter. (The pane's text loses the
    // blanks at the end of a row.)
    static void answer(const TmuxScreen& pane, const std::string& text, const std::string& keys) {
        const std::string shown = text.substr(0, text.find_last_not_of(' ') + 1);
        ASSERT_TRUE(pane.wait_for_screen(shown)) << "no " << shown << " in\n" << pane.screen();
        if (!keys.empty()) {
            pane.type(keys);
            ASSERT_TRUE(pane.wait_for_screen(text + keys)) << pane.screen();
        }
        pane.enter();
    }

    // After the door has ended: the cursor is on a fresh line at the foot of the 25 rows, right
    // below the status bar, where the shell's prompt goes.
    static void expect_status_bar_above_the_cursor(const TmuxScreen& pane,
                                                   const std::vector<std::string>& rows) {
        EXPECT_EQ(pane.pane_format("#{alternate_on}"), "0");
        EXPECT_EQ(pane.pane_format("#{cursor_y}"), "24");
        ASSERT_GE(rows.size(), 24u);
        EXPECT_TRUE(has(rows[22], "[ Time ]")) << rows[22];
        EXPECT_TRUE(has(rows[23], "Parcelon v1.02")) << rows[23];
        EXPECT_TRUE(rows.size() == 24 || rows[24].empty()) << rows[24];
    }

    BoardDir board_;
};

// The last screen of a run stays readable after the door has ended, in a terminal that keeps
// an alternate screen.
TEST_F(SysopScreen, TheLastScreenStaysAfterExit) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool base;
        const char* prompt;  // answered to end the run
        const char* answer;
        bool menu_heading;  // the main menu's heading above the prompt
        std::vector<std::string> last_words;
    } cases[] = {
        {"console session",
         {"local"},
         false,
         "Please Insert Parcelon Command : ",
         "3",
         true,
         {"Thank You for using Parcelon Door!", "Returning Back to the Bulletin Board"}},
        {"UPDATE",
         {"UPDATE"},
         true,
         kContinue,
         "",
         false,
         {"Deleting All Messages/Files with Received/Delete Flag.", "Message Base Updated !"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoardDir board;
        if (c.base) {
            write_base(board,
                       {{"JOHN SMITH", "KEEP.ZIP", "+", 1}, {"JOHN SMITH", "SENT.ZIP", "-", 1}});
        }
        TmuxScreen pane(board, c.args);
        ASSERT_TRUE(pane.started());
        const std::string prompt =
            std::string(c.prompt).substr(0, std::string(c.prompt).find_last_not_of(' ') + 1);
        std::optional<std::string> before = pane.wait_for_screen(prompt);
        ASSERT_TRUE(before) << pane.screen();
        EXPECT_EQ(pane.pane_format("#{alternate_on}"), "0") << "drawn on the alternate screen";
        // The window was cleared first: the title is on top, and only a menu has its heading.
        EXPECT_TRUE(has(lines_of(*before)[0], "* Parcelon *  The File Transfer Door v1.02"))
            << *before;
        EXPECT_EQ(has(*before, "MAIN MENU"), c.menu_heading) << *before;
        answer(pane, c.prompt, c.answer);
        ASSERT_EQ(pane.wait_exit(), 0) << pane.screen();

        const std::string after = pane.screen();
        for (const std::string& words : c.last_words) {
            EXPECT_TRUE(has(after, words)) << words << " in\n" << after;
        }
        expect_status_bar_above_the_cursor(pane, lines_of(after));
    }
}

TEST_F(SysopScreen, SmallTerminalKeepsTheStatusBarAndThePromptInView) {
    TmuxScreen pane(board_, {"LOCAL"});
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(pane.wait_for_screen("Please Insert Parcelon Command :")) << pane.screen();

    pane.resize(70, 20);
    std::optional<std::string> small =
        pane.wait_for_screen("The sysop screen needs 80x25; this terminal is 70x20.");
    ASSERT_TRUE(small) << pane.screen();
    std::vector<std::string> rows = lines_of(*small);
    ASSERT_EQ(rows.size(), 20u) << *small;
    EXPECT_TRUE(has(rows[0], "needs 80x25")) << *small;
    EXPECT_TRUE(has(rows[18], "[ Time ]")) << *small;
    EXPECT_TRUE(has(rows[19], "SYSOP")) << *small;
    EXPECT_TRUE(has(*small, "Please Insert Parcelon Command :")) << *small;

    // Back to full size: the whole screen is drawn again, without the notice.
    pane.resize(80, 25);
    std::optional<std::string> full = pane.wait_for_screen("* Parcelon *  The File Transfer");
    ASSERT_TRUE(full) << pane.screen();
    EXPECT_FALSE(has(*full, "needs 80x25")) << *full;
    rows = lines_of(*full);
    ASSERT_GE(rows.size(), 25u);
    EXPECT_TRUE(has(rows[23], "[ Door Info ]")) << *full;
    answer(pane, "Please Insert Parcelon Command : ", "3");
    EXPECT_EQ(pane.wait_exit(), 0) << pane.screen();
}

TEST_F(SysopScreen, HotKeysAtTheConsole) {
    TmuxScreen pane(board_, {"LOCAL"});
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(pane.wait_for_screen("Please Insert Parcelon Command :")) << pane.screen();

    pane.keys("F1");
    ASSERT_TRUE(pane.wait_for_screen(kHotKeysHelp)) << pane.screen();
    pane.keys("Down");
    ASSERT_TRUE(pane.wait_for_screen("-1 Min: Time Allowed 00:58:00")) << pane.screen();
    // The time-left line follows once the menu is drawn again (after an invalid choice).
    answer(pane, "Please Insert Parcelon Command : ", "9");
    ASSERT_TRUE(pane.wait_for_screen("With 58 Min(s) Remaining.")) << pane.screen();
    pane.keys("Up");
    ASSERT_TRUE(pane.wait_for_screen("+1 Min: Time Allowed 00:59:00")) << pane.screen();
    // Nothing of the keys went into the answer.
    EXPECT_TRUE(has(pane.screen(), "Please Insert Parcelon Command :\n")) << pane.screen();

    pane.keys("M-h");
    ASSERT_EQ(pane.wait_exit(), 0) << pane.screen();
    const std::string shown = pane.screen();
    const size_t ended = shown.find(kEndedBySysop);
    ASSERT_NE(ended, std::string::npos) << shown;
    EXPECT_NE(shown.find("Thank You for using Parcelon Door!", ended), std::string::npos);

    EXPECT_EQ(time_changes(board_), (std::vector<std::string>{"-1 00:58:00", "+1 00:59:00"}));
}

// A caller on a line of their own and the sysop at the door's terminal.
struct SysopAndCaller {
    void start(const std::vector<std::pair<std::string, std::string>>& settings_added = {}) {
        sysop_.set_size(80, 25);
        // As a shell leaves its terminal: Ctrl-C raises SIGINT.
        termios settings{};
        tcgetattr(sysop_.device_fd(), &settings);
        settings.c_lflag |= ISIG;
        tcsetattr(sysop_.device_fd(), TCSANOW, &settings);
        board_.write("DORINFO1.DEF", rbbs_drop_file(RbbsCaller{}));
        DoorProcess::Options options;
        options.argv = {door_binary(), board_.file("DORINFO1.DEF"), "RBBS"};
        options.cwd = board_.path();
        options.env = {{"TERM", "screen"},
                       {"PARCELON_COM1", caller_.device()},
                       {"PARCELON_BOARD", kBoardName}};
        options.env.insert(options.env.end(), settings_added.begin(), settings_added.end());
        options.terminal_fd = sysop_.device_fd();
        door_.emplace(options);
    }

    // Waits for the caller to receive `text`; meanwhile the sysop's screen is read too, so
    // that the door never waits on a full terminal.
    bool caller_gets(const std::string& text, milliseconds timeout = kPatience) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (caller_.wait_for(text, milliseconds(100))) {
                return true;
            }
            sysop_.collect_ready();
        }
        return false;
    }

    std::optional<int> wait_exit() {
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            sysop_.collect_ready();
            if (std::optional<int> code = door_->wait_exit(milliseconds(100), &caller_)) {
                return code;
            }
        }
        return std::nullopt;
    }

    std::string end_reason() {
        for (auto& line : log_of(board_)) {
            if (line["event"] == "end") {
                return line["reason"];
            }
        }
        return "(none)";
    }

    BoardDir board_;
    CallerLine sysop_;
    CallerLine caller_;
    std::optional<DoorProcess> door_;
};

TEST(SysopAndCallerTest, HangUpKeyAndCtrlCTellTheCallerThenSayGoodbye) {
    struct Case {
        const char* name;
        const char* typed;  // at the sysop's terminal; empty: SIGTERM instead
        bool told;          // that the sysop ended the session
        bool goodbye;
        const char* reason;
    } cases[] = {
        {"Alt-H", "\x1bh", true, true, "sysop"},
        {"Ctrl-C", "\x03", true, true, "sysop"},
        {"Alt-D",
         "\x1b"
         "d",
         false, true, "back-to-board"},
        {"a termination signal", "", false, false, "termination"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SysopAndCaller node;
        node.start();
        ASSERT_TRUE(node.caller_gets(kPrompt)) << last_received(node.caller_.unmatched());
        if (*c.typed != '\0') {
            node.sysop_.send(c.typed);
        } else {
            ::kill(node.door_->pid(), SIGTERM);
        }
        ASSERT_EQ(node.wait_exit(), 0);
        const std::string after = testing::strip_ansi(node.caller_.unmatched());
        const std::string told = std::string("\r\n") + kEndedBySysop + "\r\n";
        EXPECT_EQ(has(after, told), c.told) << last_received(after);
        EXPECT_EQ(has(after, "Thank You for using Parcelon Door!"), c.goodbye)
            << last_received(after);
        EXPECT_EQ(has(after, std::string("Returning Back to ") + kBoardName), c.goodbye);
        if (c.told) {
            EXPECT_LT(after.find(told), after.find("Thank You for using Parcelon Door!"));
        }
        EXPECT_EQ(node.end_reason(), c.reason);
    }
}

// The CPU time a process has used so far, in milliseconds (user and system).
int64_t cpu_ms(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    int64_t ticks = 0;
    for (int number = 3; fields >> field && number <= 15; ++number) {
        if (number >= 14) {
            ticks += std::stoll(field);
        }
    }
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

// A caller who has sent XOFF holds every byte of the door's output; the door goes on with its
// keyboard, its clock and its signals meanwhile: the sysop's screen keeps being drawn, the
// sysop's Alt-H ends the session at once (the caller gets no goodbye through the held line),
// and output held for longer than the stall time is a lost carrier.
struct HoldCase {
    const char* name;
    const char* sysop_keys;  // empty: none
    const char* stall_seconds;
    const char* reason;
    milliseconds within;  // from the keys, or from the start of the hold
};

void PrintTo(const HoldCase& c, std::ostream* out) { *out << c.name; }

// Each case a test of its own, so that their waits run side by side.
class HeldOutputTest : public ::testing::TestWithParam<HoldCase> {};

INSTANTIATE_TEST_SUITE_P(
    Ends, HeldOutputTest,
    ::testing::Values(HoldCase{"AltH", "\x1bh", "60", "sysop", milliseconds(1'000)},
                      HoldCase{"StallTime", "", "3", "carrier-lost", milliseconds(5'000)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(HeldOutputTest, TheSysopsKeysAndTheStallTimeWorkWhileTheCallerHoldsTheOutput) {
    const HoldCase& c = GetParam();
    SysopAndCaller node;
    node.start({{"PARCELON_STALL_SECONDS", c.stall_seconds}});
    ASSERT_TRUE(node.caller_gets(kPrompt)) << last_received(node.caller_.unmatched());
    node.caller_.send("\x13");  // XOFF
    node.caller_.collect_for(milliseconds(200));
    node.caller_.send("1");  // its echo waits behind the XOFF
    const auto held = Clock::now();
    node.caller_.skip_received();
    // The status bar's clock goes on on the sysop's screen.
    node.sysop_.collect_ready();
    node.sysop_.skip_received();
    const int64_t cpu_before = cpu_ms(node.door_->pid());
    node.sysop_.collect_for(milliseconds(1'500));
    EXPECT_NE(node.sysop_.unmatched(), "") << "the sysop's screen froze";
    // Waiting output is no reason to spin.
    EXPECT_LT(cpu_ms(node.door_->pid()) - cpu_before, 300);
    auto from = held;
    if (*c.sysop_keys != '\0') {
        node.sysop_.send(c.sysop_keys);
        from = Clock::now();
    }
    ASSERT_EQ(node.wait_exit(), 0);
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - from);
    EXPECT_LT(took.count(), c.within.count());
    EXPECT_EQ(node.end_reason(), c.reason);
    EXPECT_EQ(node.caller_.unmatched(), "") << "output went past the XOFF";
}

TEST(SysopAndCallerTest, TimeKeysChangeTheCallersAllowance) {
    SysopAndCaller node;
    node.start();
    // The prompt and the yellow its answer is echoed in: digits of the colour codes would pass
    // for the echo of a typed digit.
    const std::string at_prompt = std::string(kPrompt) + "\x1b[0m\x1b[1m\x1b[33m\x1b[40m";
    ASSERT_TRUE(node.caller_gets("With 45 Min(s) Remaining."));
    ASSERT_TRUE(node.caller_gets(at_prompt));
    // Apart, so that each is a key of its own: Up, Up, Down.
    for (const char* key : {"\x1b[A", "\x1b[A", "\x1b[B"}) {
        node.sysop_.send(key);
        node.sysop_.collect_for(milliseconds(100));
    }
    // The keys reached nobody's answer: the caller's 9 is the whole of it.
    reply(node.caller_, "9");
    ASSERT_TRUE(node.caller_gets("Invalid Choice. Try Again."));
    ASSERT_TRUE(node.caller_gets("With 46 Min(s) Remaining."))
        << last_received(node.caller_.unmatched());
    ASSERT_TRUE(node.caller_gets(at_prompt));
    reply(node.caller_, "3");
    ASSERT_EQ(node.wait_exit(), 0);
    EXPECT_EQ(time_changes(node.board_),
              (std::vector<std::string>{"+1 00:46:00", "+1 00:47:00", "-1 00:46:00"}));
}

// A chat through the real door: the sysop's Alt-C at the menu, a line each way, Esc; the
// caller's screen is drawn again with the menu's prompt, and the menu takes the next answer.
TEST(SysopAndCallerTest, ChatFromTheMenuAndBack) {
    SysopAndCaller node;
    node.start();
    ASSERT_TRUE(node.caller_gets(kPrompt));
    node.sysop_.send(
        "\x1b"
        "c");
    ASSERT_TRUE(node.caller_gets("Chat with the Sysop"));
    node.sysop_.send("Hello there\r");
    ASSERT_TRUE(node.caller_gets("Sysop> Hello there\r\n"));
    // Echoed key by key, as at a prompt.
    reply(node.caller_, "hi sysop");
    node.sysop_.send("\x1b");
    // Cleared and drawn again, down to the prompt.
    ASSERT_TRUE(node.caller_gets("\x1b[2J\x1b[H"));
    ASSERT_TRUE(node.caller_gets("With 45 Min(s) Remaining."));
    ASSERT_TRUE(node.caller_gets(kPrompt));
    reply(node.caller_, "3");
    ASSERT_TRUE(node.caller_gets("Thank You for using Parcelon Door!"))
        << last_received(node.caller_.unmatched());
    ASSERT_EQ(node.wait_exit(), 0);
    EXPECT_EQ(node.end_reason(), "quit");
}

// The sysop's limit reaches the session: its start records the limit it runs with. (The limit
// itself, the warning and the end, runs on the fake clock in the main menu's tests.)
TEST(IdleLimit, TheSettingReachesTheSession) {
    BoardDir board;
    CallerLine line;
    board.write("DORINFO1.DEF", rbbs_drop_file(RbbsCaller{}));
    DoorSession session(board, line, {board.file("DORINFO1.DEF"), "RBBS"},
                        {{"PARCELON_IDLE_MINUTES", "1"}, {"PARCELON_BOARD", kBoardName}});
    ASSERT_TRUE(line.wait_for(kPrompt));
    reply(line, "3");
    ASSERT_TRUE(line.wait_for(std::string("Returning Back to ") + kBoardName))
        << last_received(line.unmatched());
    EXPECT_EQ(session.door.wait_exit(kPatience, &line), 0);
    std::vector<std::string> limits;
    for (auto& fields : log_of(board)) {
        if (fields["event"] == "start") {
            limits.push_back(fields["idle"]);
        }
    }
    EXPECT_EQ(limits, std::vector<std::string>{"1"}) << board.read("PARCELON.LOG");
}

// A console session that posts a file and collects one, then the nightly purge without a
// terminal: the log holds one line per event with its fields, and the purge's summary also
// goes to standard output.
TEST_F(SysopScreen, LogOfASessionWithAPostingAndOfThePurge) {
    write_base(board_, {{"SYSOP", "GIFT.ZIP", "+", 1}});
    board_.write("source.bin", "twelve bytes");
    const std::string copy_to = "received.zip";
    {
        TmuxScreen pane(board_, {"LOCAL"});
        ASSERT_TRUE(pane.started());
        // What shows, and what the sysop types then.
        const std::pair<std::string, std::string> steps[] = {
            {"Please Insert Parcelon Command : ", "2"},  // a file for JANE DOE
            {"  To: ", "jane doe"},
            {"Subj: ", "Budget"},
            {"File: ", "budget.zip"},
            {"PathName : ", "source.bin"},
            {"01] ", "Here it is."},
            {"02] ", ""},
            {"[S]ave : ", "S"},
            {"Saving...", ""},
            {"Please Insert Parcelon Command : ", "1"},  // the file waiting for SYSOP
            {"Msg Num : 1", ""},
            {"[D]ownload : ", "D"},
            {"Destination Path/Name : ", copy_to},
            {"Download Sucessfull!", ""},
        };
        for (const auto& [shown, typed] : steps) {
            answer(pane, shown, typed);
        }
        pane.enter();  // the end of the scan: nothing else waits for SYSOP
        answer(pane, "Please Insert Parcelon Command : ", "3");
        ASSERT_EQ(pane.wait_exit(), 0) << pane.screen();
    }
    EXPECT_EQ(board_.read("received.zip"), "contents of GIFT.ZIP");

    const ProgramResult update = run_program(
        {"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" UPDATE", board_.path(), door_binary()});
    ASSERT_EQ(update.exit_code, 0) << update.output;
    // MARY JONES has not been in since SYSOP collected her file: her notice stays.
    EXPECT_EQ(update.output,
              "1 notice(s) kept, 0 dropped.\n"
              "Message Base Updated !\n"
              "1 message(s) kept, 1 dropped, 1 file(s) deleted, 0 name(s) refused, 0 error(s).\n");

    using Fields = std::map<std::string, std::string>;
    const std::vector<Fields> expected = {
        {{"event", "start"},
         {"port", "local"},
         {"user", "SYSOP"},
         {"mode", "console"},
         {"allowed", "00:59:00"}},
        {{"event", "posting"},
         {"number", "2"},
         {"to", "JANE DOE"},
         {"file", "BUDGET.ZIP"},
         {"size", "12"}},
        {{"event", "delivery"},
         {"number", "1"},
         {"file", "GIFT.ZIP"},
         {"protocol", "copy"},
         {"to", copy_to},
         {"result", "delivered"}},
        {{"event", "end"}, {"reason", "quit"}},
        {{"event", "start"}, {"port", "local"}, {"user", ""}, {"mode", "update"}},
        {{"event", "notice-purge"}, {"kept", "1"}, {"dropped", "0"}},
        {{"event", "purge"},
         {"result", "updated"},
         {"kept", "1"},
         {"dropped", "1"},
         {"files-deleted", "1"},
         {"names-refused", "0"},
         {"errors", "0"}},
        {{"event", "end"}, {"reason", "done"}},
    };
    const std::vector<Fields> lines = log_of(board_);
    ASSERT_EQ(lines.size(), expected.size()) << board_.read("PARCELON.LOG");
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        Fields line = lines[i];
        for (const auto& [name, value] : expected[i]) {
            EXPECT_EQ(line[name], value) << name;
        }
        // Local date and time in ISO form, and the process that wrote the line.
        EXPECT_TRUE(line["date"].size() == 10 && line["date"][4] == '-' && line["date"][7] == '-')
            << line["date"];
        EXPECT_TRUE(line["time"].size() == 8 && line["time"][2] == ':') << line["time"];
        EXPECT_FALSE(line["pid"].empty());
    }
    EXPECT_NE(lines[0].at("pid"), lines[4].at("pid"));
}

}  // namespace
}  // namespace parcelon::e2e
