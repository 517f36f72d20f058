#include "terminal/protocol.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "platform/fake_platform.h"
#include "platform/process/posix_process.h"
#include "platform/scratch_dir.h"

namespace parcelon {
namespace {

namespace fs = std::filesystem;
using testing::FakeDoor;

// A fresh board directory as the current directory, a second directory for PATH, and PATH
// restored afterwards.
class ProtocolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(root_.path() / "board");
        fs::create_directory(bin());
        fs::current_path(root_.path() / "board");
        // The text is copied because the setenv below may invalidate the pointer getenv returned.
        if (const char* path = std::getenv("PATH")) {
            old_path_ = path;
        }
        // An empty entry and a directory that doesn't exist come before bin, so a file found there
        // shows that the search goes on past them.
        setenv("PATH", (":/nonexistent-dir:" + bin().string()).c_str(), 1);
    }
    void TearDown() override {
        if (old_path_) {
            setenv("PATH", old_path_->c_str(), 1);
        } else {
            unsetenv("PATH");
        }
    }

    fs::path bin() const { return root_.path() / "bin"; }

    static void write_script(const fs::path& path, const std::string& body, bool executable) {
        // The unnamed stream closes the file at the end of this statement, so the text is complete
        // before the mode is set and before a runner could start it.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), executable ? 0755 : 0644);
    }

    FakeDoor fake_door_;
    // These references point into fake_door_, so it has to be declared before them: members are
    // built in the order of declaration.
    Door& door_ = fake_door_.door;
    testing::FakeRunner& runner_ = fake_door_.fake.runner;
    testing::FakeConsole& console_ = fake_door_.fake.console;

  private:
    testing::ScratchDir root_{"protocol"};
    std::optional<std::string> old_path_;
};

// The local screen stays: the program's standard error no longer reaches the sysop's terminal,
// so nothing needs the terminal back.
TEST_F(ProtocolTest, RunsBatchFileRelayedToTheLineWhileTheScreenStays) {
    write_script("ZMODEM-D.BAT", "exit 0", true);
    // The fake runner doesn't execute the script, which would give 0; the file only has to exist
    // to be found.
    runner_.exit_code = 7;
    // The literal is split because a hex escape takes in all hex digits that follow, and B and 0
    // are such digits.
    runner_.program_output =
        "**\x18"
        "B00000000000000\r\n";
    const size_t sent_before = fake_door_.fake.line.sent.size();

    EXPECT_EQ(run_batch(door_, "ZMODEM-D.BAT", {"1", "2400", "FILE.ZIP"}), 7);

    ASSERT_EQ(runner_.runs.size(), 1u);
    EXPECT_EQ(runner_.relayed_runs, 1);
    EXPECT_EQ(runner_.runs[0],
              (std::vector<std::string>{"./ZMODEM-D.BAT", "1", "2400", "FILE.ZIP"}));
    EXPECT_EQ(fake_door_.fake.line.sent.substr(sent_before), runner_.program_output);
    EXPECT_EQ(console_.suspends, 0);
    EXPECT_GT(console_.presents, 0);
}

TEST_F(ProtocolTest, FindsBatchFileHereIgnoringCaseBeforeThePath) {
    write_script("zmodem-d.bat", "exit 0", true);
    // This one has the exact name, but the current directory comes first, even with a match that
    // differs in case.
    write_script(bin() / "ZMODEM-D.BAT", "exit 0", true);
    EXPECT_EQ(find_batch_file("ZMODEM-D.BAT"), "./zmodem-d.bat");

    EXPECT_EQ(run_batch(door_, "ZMODEM-D.BAT", {"2", "9600", "A.ZIP"}), 0);
    ASSERT_EQ(runner_.runs.size(), 1u);
    EXPECT_EQ(runner_.runs[0][0], "./zmodem-d.bat");
}

TEST_F(ProtocolTest, FindsBatchFileOnThePathExactNameFirstThenIgnoringCase) {
    write_script(bin() / "xmodem-u.bat", "exit 0", true);
    EXPECT_EQ(find_batch_file("XMODEM-U.BAT"), (bin() / "xmodem-u.bat").string());
    write_script(bin() / "XMODEM-U.BAT", "exit 0", true);
    EXPECT_EQ(find_batch_file("XMODEM-U.BAT"), (bin() / "XMODEM-U.BAT").string());
}

TEST_F(ProtocolTest, DirectoriesAndPathsAreNotBatchFiles) {
    fs::create_directory("YMODEM-D.BAT");
    fs::create_directory(bin() / "YMODEM-D.BAT");
    EXPECT_EQ(find_batch_file("YMODEM-D.BAT"), "");
    // The path leads to a real file from the board directory, so the empty result comes from the
    // form of the name and not from a file that isn't there.
    write_script(bin() / "X.BAT", "exit 0", true);
    EXPECT_EQ(find_batch_file("../bin/X.BAT"), "");
    EXPECT_EQ(find_batch_file(""), "");
}

TEST_F(ProtocolTest, BatchFileWithoutExecutePermissionIsRunByTheShell) {
    write_script(bin() / "YMODEM-U.BAT", "exit 0", false);
    EXPECT_EQ(run_batch(door_, "YMODEM-U.BAT", {"1", "2400"}), 0);
    ASSERT_EQ(runner_.runs.size(), 1u);
    EXPECT_EQ(runner_.runs[0], (std::vector<std::string>{
                                   "/bin/sh", (bin() / "YMODEM-U.BAT").string(), "1", "2400"}));
}

TEST_F(ProtocolTest, TerminationRequestedBeforeTheStartEndsTheSessionInstead) {
    write_script("ZMODEM-D.BAT", "exit 0", true);
    fake_door_.fake.waiter.terminate = true;
    EXPECT_THROW(run_batch(door_, "ZMODEM-D.BAT", {"1", "2400", "FILE.ZIP"}), SessionEnd);
    EXPECT_TRUE(runner_.runs.empty());
}

TEST_F(ProtocolTest, MissingBatchFileRunsNothing) {
    // The code lies outside 0 to 255, so it can't be mistaken for the exit code of a program.
    EXPECT_EQ(run_batch(door_, "XMODEM-D.BAT", {"1", "2400", "FILE.ZIP"}), -254);
    EXPECT_TRUE(runner_.runs.empty());
    EXPECT_EQ(console_.suspends, 0);
}

TEST_F(ProtocolTest, UploadNameReachesBatchFileOnlyWhileItRunsAndOnlyWhenPlain) {
    write_script("XMODEM-U.BAT", "exit 0", true);
    unsetenv("PARCELON_FILE");
    std::vector<std::string> seen;
    // The action stands in for the running program, so it sees the environment the batch file
    // would get.
    runner_.action = [&](const std::vector<std::string>&) {
        const char* value = std::getenv("PARCELON_FILE");
        seen.push_back(value ? value : "<unset>");
    };
    run_batch(door_, "XMODEM-U.BAT", {"1", "2400"}, "REPORT.ZIP");
    EXPECT_EQ(std::getenv("PARCELON_FILE"), nullptr);
    // Neither a name with a path, nor MESSAGES.DAT, nor a missing name reaches the variable, but
    // the batch file still runs each time.
    run_batch(door_, "XMODEM-U.BAT", {"1", "2400"}, "../victim");
    run_batch(door_, "XMODEM-U.BAT", {"1", "2400"}, "MESSAGES.DAT");
    run_batch(door_, "XMODEM-U.BAT", {"1", "2400"});
    EXPECT_EQ(seen, (std::vector<std::string>{"REPORT.ZIP", "<unset>", "<unset>", "<unset>"}));
}

TEST_F(ProtocolTest, StallTimeComesFromTheSetting) {
    write_script("ZMODEM-D.BAT", "exit 0", true);
    for (int seconds : {60, 2, 0}) {
        door_.settings.stall_seconds = seconds;
        run_batch(door_, "ZMODEM-D.BAT", {"1", "2400", "FILE.ZIP"});
        EXPECT_EQ(runner_.last_options.stall_seconds, seconds);
    }
}

// Xmodem and Ymodem run the door and the program on one CPU unless the sysop said no; Zmodem,
// which streams, and a program of unknown kind never do.
TEST_F(ProtocolTest, StopAndWaitProtocolsShareACpuUnlessTheSettingSaysNo) {
    const struct {
        const char* name;
        bool setting;
        bool shared;
    } cases[] = {
        {"XMODEM-D.BAT", true, true},  {"ymodem-u.bat", true, true},
        {"ZMODEM-D.BAT", true, false}, {"ZMODEM-U.BAT", true, false},
        {"XMODEM-X.BAT", true, false}, {"XMODEM-D.BAT", false, false},
        {"YMODEM-U.BAT", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.setting ? " shared" : " not shared"));
        write_script(c.name, "exit 0", true);
        door_.settings.share_cpu = c.setting;
        run_batch(door_, c.name, {"1", "2400", "FILE.ZIP"});
        EXPECT_EQ(runner_.last_options.share_cpu, c.shared);
    }
}

// The relay asks after every piece it moves; the caller's time is read at most once a second of
// the transfer, and a time past the allowance and the grace stops the transfer within a second.
TEST_F(ProtocolTest, TimeUpStopsTheTransferWithinASecondHoweverOftenItIsAsked) {
    write_script("XMODEM-D.BAT", "exit 0", true);
    door_.settings.transfer_grace_minutes = 0;  // 59 minutes allowed: up at 59:01 on line
    testing::FakeClock& clock = fake_door_.fake.clock;
    clock.advance(59 * 60 - 5);
    run_batch(door_, "XMODEM-D.BAT", {"1", "2400", "FILE.ZIP"});
    ASSERT_FALSE(runner_.last_options.stop_checks.empty());
    const platform::StopCheck& time_up = runner_.last_options.stop_checks.front();

    platform::RelayCounts counts;
    int on_line = 59 * 60 - 5;
    int64_t up_since_ms = -1;  // the transfer's time at which the clock first read 59:01
    for (counts.elapsed_ms = 0; counts.elapsed_ms < 20'000; counts.elapsed_ms += 3) {
        for (; on_line < 59 * 60 - 5 + counts.elapsed_ms / 1000; ++on_line) {
            clock.advance(1);
        }
        if (on_line > 59 * 60 && up_since_ms < 0) {
            up_since_ms = counts.elapsed_ms;
        }
        if (!time_up(counts).empty()) {
            break;
        }
    }
    EXPECT_EQ(time_up(counts), "time-up");
    ASSERT_GE(up_since_ms, 0) << "never stopped";
    EXPECT_LE(counts.elapsed_ms - up_since_ms, 1000) << "stopped at " << counts.elapsed_ms;
}

// The batch file's name tells the relay the protocol and which way the file goes.
TEST_F(ProtocolTest, TheBatchFilesNameGivesTheProtocolAndDirection) {
    using platform::Direction;
    using platform::Protocol;
    const struct {
        const char* name;
        Protocol protocol;
        Direction direction;
    } cases[] = {
        {"XMODEM-D.BAT", Protocol::kXmodem, Direction::kToCaller},
        {"ymodem-u.bat", Protocol::kYmodem, Direction::kFromCaller},
        {"ZMODEM-U.BAT", Protocol::kZmodem, Direction::kFromCaller},
        {"ZMODEM-D.BAT", Protocol::kZmodem, Direction::kToCaller},
        {"XMODEM-X.BAT", Protocol::kUnknown, Direction::kToCaller},
        {"KERMIT-U.BAT", Protocol::kUnknown, Direction::kToCaller},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_script(c.name, "exit 0", true);
        run_batch(door_, c.name, {"1", "2400", "FILE.ZIP"});
        EXPECT_EQ(runner_.last_options.protocol, c.protocol);
        EXPECT_EQ(runner_.last_options.direction, c.direction);
    }
}

// The caller is told the program's code as for any failure; the sysop also learns why.
TEST_F(ProtocolTest, StalledTransferGivesTheProgramsCodeAndTellsTheSysop) {
    write_script("ZMODEM-D.BAT", "exit 0", true);
    runner_.exit_code = 143;
    runner_.stalled = true;
    EXPECT_EQ(run_batch(door_, "ZMODEM-D.BAT", {"1", "2400", "FILE.ZIP"}), 143);
    EXPECT_NE(fake_door_.screen_text().find("Transfer ended: nothing moved for 60 seconds."),
              std::string::npos)
        << fake_door_.screen_text();
    EXPECT_EQ(fake_door_.fake.line.sent.find("Transfer ended"), std::string::npos);
}

TEST_F(ProtocolTest, HangUpDuringTheTransferEndsTheSession) {
    write_script("ZMODEM-D.BAT", "exit 0", true);
    runner_.program_output = "**";
    runner_.action = [&](const std::vector<std::string>&) { fake_door_.fake.line.hang_up(); };
    EXPECT_THROW(run_batch(door_, "ZMODEM-D.BAT", {"1", "2400", "FILE.ZIP"}), SessionEnd);
}

// The log has every run of a protocol program, with what it moved and how it ended, also when
// the caller hangs up and no delivery or posting follows.
TEST_F(ProtocolTest, EveryTransferIsLoggedWithWhatItMovedAndHowItEnded) {
    struct Case {
        const char* name;
        int code;
        bool stalled;
        bool hang_up;
        std::map<std::string, std::string> fields;
    } cases[] = {
        {"done", 0, false, false,
         {{"program", "ZMODEM-D.BAT"}, {"ended", "exit"}, {"exit", "0"}, {"sent", "1002"},
          {"received", "40"}, {"seconds", "2.5"}}},
        {"failed", 7, false, false, {{"ended", "exit"}, {"exit", "7"}}},
        {"stalled", 143, true, false, {{"ended", "stalled"}, {"exit", "143"}}},
        {"hung up", 129, false, true, {{"ended", "carrier-lost"}, {"exit", "129"}}},
        {"not started", -256 - 13, false, false, {{"ended", "not-started"}, {"exit", "-269"}}},
    };
    write_script("ZMODEM-D.BAT", "exit 0", true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDoor fake;
        fake.fake.runner.exit_code = c.code;
        fake.fake.runner.stalled = c.stalled;
        fake.fake.runner.program_output = "**";
        // The log adds the two bytes of ** to the 1000, giving 1002 sent; 40 are received, and
        // 2468 milliseconds are rounded to 2.5 seconds.
        fake.fake.runner.counts = {1000, 40, 2468};
        if (c.hang_up) {
            fake.fake.runner.action = [&](const std::vector<std::string>&) {
                fake.fake.line.hang_up();
            };
        }
        try {
            EXPECT_EQ(run_batch(fake.door, "ZMODEM-D.BAT", {"1", "2400", "FILE.ZIP"}), c.code);
            // Reached only when run_batch returns, which the hang-up case must not do; the handler
            // below checks the reverse.
            EXPECT_FALSE(c.hang_up);
        } catch (const SessionEnd&) {
            EXPECT_TRUE(c.hang_up);
        }
        const auto transfers = testing::logged(fake.fake.log, "transfer");
        ASSERT_EQ(transfers.size(), 1u);
        for (const auto& [field, value] : c.fields) {
            EXPECT_EQ(transfers[0].at(field), value) << field;
        }
    }
}

// Whatever bits the protocol program gave the file, an upload that succeeded leaves it with the
// door's own; a failed one, or one that left a link under the name, is not touched.
TEST_F(ProtocolTest, UploadedFileGetsTheDoorsOwnMode) {
    write_script("ZMODEM-U.BAT", "exit 0", true);
    // umask can only be read by setting it, so the old value is put straight back.
    const mode_t mask = umask(0);
    umask(mask);
    std::ofstream("elsewhere") << "not the upload\n";
    chmod("elsewhere", 0600);
    struct Case {
        const char* name;
        int code;
        bool link;
        unsigned mode;  // of UP.BIN, or of what the link points to
    };
    // After success the mode is 0644 less the umask, 0640 with a mask of 027. After a failure the
    // 0751 from the program stays. With a link, the 0600 of its target must stay, since a plain
    // chmod on the name would follow the link.
    const Case cases[] = {
        {"Succeeded", 0, false, 0644u & ~mask},
        {"Failed", 3, false, 0751},
        {"LinkInItsPlace", 0, true, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's file, as create_symlink fails when the name is taken. On a
        // link it removes the link, not the target.
        fs::remove("UP.BIN");
        runner_.exit_code = c.code;
        runner_.action = [&](const std::vector<std::string>&) {
            if (c.link) {
                fs::create_symlink("elsewhere", "UP.BIN");
            } else {
                std::ofstream("UP.BIN") << "data\n";
                chmod("UP.BIN", 0751);
            }
        };
        EXPECT_EQ(run_batch(door_, "ZMODEM-U.BAT", {"1", "2400"}, "UP.BIN"), c.code);
        const unsigned mode = static_cast<unsigned>(fs::status("UP.BIN").permissions());
        EXPECT_EQ(mode, c.mode);
        if (c.link) {
            EXPECT_TRUE(fs::is_symlink("UP.BIN"));
        }
    }
}

// The /bin/sh form against the real child runner: the batch file's exit code comes back.
TEST_F(ProtocolTest, RealNonExecutableBatchFileGivesItsExitCode) {
    write_script("zmodem-u.bat", "test \"$1 $2\" = \"3 19200\" || exit 9\nexit 3", false);
    platform::PosixChildRunner real;
    testing::FakePlatform& fake = fake_door_.fake;
    platform::Platform with_real_runner{fake.line, fake.keyboard, fake.clock, fake.console,
                                        real,      fake.waiter,   fake.log,    fake.watch};
    Door door(with_real_runner);
    door.SESSION = door_.SESSION;
    EXPECT_EQ(run_batch(door, "ZMODEM-U.BAT", {"3", "19200"}), 3);
}

}  // namespace
}  // namespace parcelon
