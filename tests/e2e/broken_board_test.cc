// A board the real door cannot use as it should: a base file with a directory in its place, a
// door directory or base that may not be written, a drop file that is missing or cannot be
// read. Every run ends with exit code 0 after one line that says what is wrong, and leaves
// the base as it was.
//
// Permissions stop no one running as root (as the tests do in CI), so the door is started
// without the capabilities that let root pass them by; where even that is not allowed, the
// cases that need permissions are skipped.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/caller_keys.h"
#include "e2e/door_harness.h"
#include "e2e/fault_board.h"

namespace parcelon::e2e {
namespace {

namespace fs = std::filesystem;

enum class Fault {
    kDataIsDirectory,
    kIndexIsDirectory,
    kCounterIsDirectory,
    kReadOnlyDirectory,  // the door directory and the base files
    kReadOnlyBase,       // the base files only
};
enum class Action { kScan, kPost, kPurge };

struct Case {
    Fault fault;
    Action action;
    std::string told;           // the line the caller or the sysop gets
    bool form_accepted = true;  // a posting: the form is accepted and the file arrives
};

std::string case_name(const Case& c) {
    static const char* const kFaults[] = {"DataIsDirectory", "IndexIsDirectory",
                                          "CounterIsDirectory", "ReadOnlyDirectory",
                                          "ReadOnlyBase"};
    static const char* const kActions[] = {"Scan", "Post", "Purge"};
    return std::string(kFaults[static_cast<int>(c.fault)]) + kActions[static_cast<int>(c.action)];
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << case_name(c);
}

const std::string kIsDirectory = "Message base error: Is a directory.";
const std::string kDenied = "Message base error: Permission denied.";

// An upload first asks whether the base can take one more message, then takes its file name
// under the base lock, after reading which files the messages carry; a base that cannot be
// read, mended or counted on, or a directory where the name cannot be claimed, refuses the
// upload at the form, before anything is received.
const Case kCases[] = {
    {Fault::kDataIsDirectory, Action::kScan, kIsDirectory},
    {Fault::kDataIsDirectory, Action::kPost, kIsDirectory, false},
    {Fault::kDataIsDirectory, Action::kPurge, kIsDirectory},
    {Fault::kIndexIsDirectory, Action::kScan, kIsDirectory},
    {Fault::kIndexIsDirectory, Action::kPost, kIsDirectory, false},
    {Fault::kIndexIsDirectory, Action::kPurge, kIsDirectory},
    // The scan reads no counter; nothing in the base is for this caller.
    {Fault::kCounterIsDirectory, Action::kScan, "No Files Waiting for you. Try again soon !"},
    {Fault::kCounterIsDirectory, Action::kPost, kIsDirectory, false},
    {Fault::kCounterIsDirectory, Action::kPurge, kIsDirectory},
    {Fault::kReadOnlyDirectory, Action::kScan, kDenied},
    {Fault::kReadOnlyDirectory, Action::kPost, kDenied, false},
    {Fault::kReadOnlyDirectory, Action::kPurge, kDenied},
    {Fault::kReadOnlyBase, Action::kScan, kDenied},
    {Fault::kReadOnlyBase, Action::kPost, kDenied, false},
    {Fault::kReadOnlyBase, Action::kPurge, kDenied},
};

class BrokenBaseTest : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        if (needs_permissions() && !permissions_can_bind()) {
            GTEST_SKIP() << "root's permission override cannot be dropped here";
        }
        // Nothing for the caller, JOHN DOE; one message delivered, which a purge would drop.
        write_base(board_, {{"BOB SMITH", "ONE.ZIP", "+", 1},
                            {"BOB SMITH", "TWO.ZIP", "-", 2},
                            {"BOB SMITH", "THREE.ZIP", "+", 1}});
        install_batch_file(board_, "ZMODEM-U.BAT",
                           "#!/bin/sh\nprintf 'the notes\\n' > \"$PARCELON_FILE\"\n");
        // Plain text: a caller's key is then never found in a colour sequence before its echo.
        RbbsCaller caller;
        caller.graphics = "0";
        board_.write("DORINFO1.DEF", rbbs_drop_file(caller));
        switch (GetParam().fault) {
            case Fault::kDataIsDirectory:
                in_the_way("MESSAGES.DAT");
                break;
            case Fault::kIndexIsDirectory:
                in_the_way("MESSAGES.NDX");
                break;
            case Fault::kCounterIsDirectory:
                in_the_way("MESSAGES.CNT");
                break;
            case Fault::kReadOnlyDirectory:
            case Fault::kReadOnlyBase:
                for (const char* name : {"MESSAGES.DAT", "MESSAGES.NDX", "MESSAGES.CNT"}) {
                    fs::permissions(board_.file(name), fs::perms::owner_read);
                }
                if (GetParam().fault == Fault::kReadOnlyDirectory) {
                    fs::permissions(board_.path(), fs::perms::owner_read | fs::perms::owner_exec);
                }
                break;
        }
        before_ = base_bytes(board_);
    }

    // The board directory can be emptied again by a user other than root.
    void TearDown() override { fs::permissions(board_.path(), fs::perms::owner_all); }

    bool needs_permissions() const {
        return GetParam().fault == Fault::kReadOnlyDirectory ||
               GetParam().fault == Fault::kReadOnlyBase;
    }

    void in_the_way(const std::string& name) {
        fs::remove(board_.file(name));
        fs::create_directories(board_.file(name) + "/in-the-way");
    }

    DoorProcess::Options options(std::vector<std::string> args) const {
        DoorProcess::Options options;
        options.argv.push_back(door_binary());
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.cwd = board_.path();
        options.permissions_bind = needs_permissions();
        return options;
    }

    // A caller's session: the scan or the posting, then Quit.
    void run_session(Action action) {
        CallerLine line;
        DoorProcess::Options door_options = options({board_.file("DORINFO1.DEF"), "RBBS"});
        door_options.env = {{"PARCELON_COM1", line.device()}};
        DoorProcess door(door_options);
        if (action == Action::kScan) {
            answer(line, kPrompt, "1");
        } else {
            answer(line, kPrompt, "2");
            if (!GetParam().form_accepted) {
                answer(line, "  To: ", "BOB SMITH");
                answer(line, "Subj: ", "Notes");
                answer(line, "File: ", "NOTES.TXT");
            } else {
                fill_upload_form(line);
                answer(line, kContinue, "");
                answer(line, "01] ", "Here they are.");
                answer(line, "02] ", "");
                answer(line, "[A]bort, [R]estart or [S]ave : ", "S");
            }
        }
        ASSERT_TRUE(line.wait_for(GetParam().told + "\r\n")) << last_received(line.received());
        answer(line, kContinue, "");
        answer(line, kPrompt, "3");
        EXPECT_EQ(door.wait_exit(kPatience, &line), 0) << last_received(line.received());
    }

    // The maintenance run on the sysop's terminal.
    void run_purge() {
        CallerLine terminal;
        DoorProcess door(on_sysop_terminal(options({"UPDATE"}), terminal));
        ASSERT_TRUE(terminal.wait_for(GetParam().told + " The base is unchanged."))
            << last_received(terminal.received());
        ASSERT_TRUE(terminal.wait_for(kContinue));
        terminal.send("\r");
        EXPECT_EQ(door.wait_exit(kPatience, &terminal), 0) << last_received(terminal.received());
    }

    BoardDir board_;
    std::string before_;
};

INSTANTIATE_TEST_SUITE_P(Faults, BrokenBaseTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return case_name(info.param); });

TEST_P(BrokenBaseTest, ToldInOneLineAndTheBaseStaysAsItWas) {
    if (GetParam().action == Action::kPurge) {
        run_purge();
    } else {
        run_session(GetParam().action);
    }
    EXPECT_EQ(base_bytes(board_), before_);
    EXPECT_EQ(rebuild_files(board_), std::vector<std::string>{});
    for (const char* file : {"ONE.ZIP", "TWO.ZIP", "THREE.ZIP"}) {
        EXPECT_TRUE(board_has(board_, file)) << file;
    }
    EXPECT_FALSE(board_has(board_, "NOTES.TXT"));
}

// A drop file the door cannot read ends the run at once: the sysop's screen shows the notice,
// and standard error repeats it with the reason once the terminal is given back.
struct DropCase {
    const char* name;
    std::string notice_end;  // what follows "Door Data File Not Found!"
};

void PrintTo(const DropCase& c, std::ostream* out) {
    *out << c.name;
}

class DropFileTest : public ::testing::TestWithParam<DropCase> {};

INSTANTIATE_TEST_SUITE_P(DropFiles, DropFileTest,
                         ::testing::Values(DropCase{"Missing", ""},
                                           DropCase{"Unreadable", ": Permission denied)"},
                                           DropCase{"Pipe", ": not a regular file)"},
                                           DropCase{"Directory", ": Is a directory)"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(DropFileTest, RunEndsAtOnceWithTheNotice) {
    const std::string name = GetParam().name;
    if (name == "Unreadable" && !permissions_can_bind()) {
        GTEST_SKIP() << "root's permission override cannot be dropped here";
    }
    BoardDir board;
    const std::string path = board.file("DORINFO1.DEF");
    if (name == "Unreadable") {
        board.write("DORINFO1.DEF", rbbs_drop_file(RbbsCaller{}));
        fs::permissions(path, fs::perms::none);
    } else if (name == "Pipe") {
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else if (name == "Directory") {
        fs::create_directory(path);
    }
    CallerLine terminal;
    terminal.set_size(80, 25);
    DoorProcess::Options options;
    options.argv = {door_binary(), path, "RBBS"};
    options.cwd = board.path();
    options.env = {{"TERM", "screen"}};
    options.terminal_fd = terminal.device_fd();
    options.permissions_bind = name == "Unreadable";
    DoorProcess door(options);
    EXPECT_EQ(door.wait_exit(kPatience, &terminal), 0) << last_received(terminal.received());

    const std::string notice_end =
        GetParam().notice_end.empty() ? "\n" : " (" + path + GetParam().notice_end + "\n";
    EXPECT_NE(terminal.received().find("Door Data File Not Found!"), std::string::npos);
    EXPECT_NE(terminal.received().find("parcelon: Door Data File Not Found!" + notice_end),
              std::string::npos)
        << last_received(terminal.received());
}

}  // namespace
}  // namespace parcelon::e2e
