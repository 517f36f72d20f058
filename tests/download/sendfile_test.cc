/*
 * Plays scripted callers through the message scan and checks what becomes of a message when its
 * file is sent, refused, cut off or copied at the console. A case first sets up batch files, files
 * and messages, then queues the answers, and only then starts the scan, since the scan takes its
 * input from that queue. The results are read back from the fakes: text shown, programs run,
 * sleeps and log lines. The status byte in the message base ties these together: '+' is waiting,
 * '*' held, and '-' delivered or killed.
 */
#include "download/sendfile.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "scan_fixture.h"
#include "support/hms2secs.h"

namespace parcelon::testing {
namespace {

const std::string kContinue = "Press < ENTER > to Continue.";
const std::string kInvalid = "Invalid Choice. Try Again.";

// Keeps just the last three arguments, so a check does not depend on whatever comes before them in
// the command. A list shorter than three is returned whole, because end() - 3 would then point
// before its beginning.
std::vector<std::string> file_arguments(const std::vector<std::string>& argv) {
    return argv.size() < 3 ? argv : std::vector<std::string>(argv.end() - 3, argv.end());
}

TEST_F(ScanTest, ZmodemDeliveryMarksTheMessageAndTheScanGoesOn) {
    install_batch("ZMODEM-D.BAT");
    install_batch("XMODEM-D.BAT");
    write_file("A.ZIP", 100000);
    write_file("B.ZIP", 1024);
    // The value post() returns is the handle that status_at() takes later, so it has to be kept
    // for each message whose status is checked.
    int64_t first = post("JOHN SMITH", "A.ZIP", {"first"});
    int64_t second = post("JOHN SMITH", "B.ZIP", {"second"});
    types({"", "D", "3", "", "", "D", "1", "", ""});
    run_scan();

    ASSERT_EQ(fake().runner.runs.size(), 2u);
    EXPECT_EQ(file_arguments(fake().runner.runs[0]),
              (std::vector<std::string>{"1", "2400", "A.ZIP"}));
    EXPECT_EQ(file_arguments(fake().runner.runs[1]),
              (std::vector<std::string>{"1", "2400", "B.ZIP"}));
    const std::string text = shown();
    // The estimate follows from the blocks: 100000 bytes are 98 blocks of 1024, each taking 1024 /
    // 235 seconds at 2400, which is 427.03 seconds or 7.117 minutes, cut to 7.11.
    EXPECT_NE(
        text.find("Sending File : A.ZIP\r\n"
                  " Size/Blocks : 100000, 98 Block(s)\r\n"
                  "    Protocol : Zmodem\r\n"
                  "  Time Aprox : 7.11 Min(s)/Sec(s).\r\n"
                  "\xC0=\xC4=\xC4=\xC4=\xC4=\xC4=\xC4=\xC4=\xC4=\xC4=\xC4=\xC4=\xC4=\xC4=\xC4="
                  "\xC4=\xC4=\xC4=\xC4=\xC4=\xC4=\xC4=\xD9\r\n"
                  "Start your Downloading Now !\r\n"),
        std::string::npos);
    // The second transfer computes afresh: Xmodem has no estimate.
    EXPECT_NE(text.find(" Size/Blocks : 1024, 9 Block(s)\r\n    Protocol : Xmodem\r\n\xC0"),
              std::string::npos);
    // One time line for two transfers shows that the estimate of the Zmodem download does not leak
    // into the Xmodem one.
    EXPECT_EQ(count(text, "Time Aprox"), 1);
    EXPECT_EQ(count(text,
                    "Protocol Program Returned an ErrorLevel of 0\r\n"
                    "Download Sucessfull!\r\n" +
                        kContinue),
              2);
    EXPECT_EQ(status_at(first), '-');
    EXPECT_EQ(status_at(second), '-');
}

// Blocks and the time estimate for each protocol and speed.
TEST_F(ScanTest, BlockCountsAndEstimates) {
    struct Case {
        size_t size;
        std::string choice;
        std::string speed;
        std::string blocks;
        std::string estimate;  // empty: no time line
    };
    // The block count is the size divided by the block size, rounded down, plus one, so an exact
    // multiple gets an extra block. Xmodem uses 128 bytes: 1024 / 128 + 1 = 9, and 100000 / 128 =
    // 781 and a rest, giving 782. Ymodem and Zmodem use 1024: 1023 gives 1, 1024 gives 2, and a
    // file of 0 bytes still counts as 1. The time line is left out for Xmodem and at 9600. At 2400
    // one block is 4.36 seconds or .07 minutes, and two are .14.
    const Case cases[] = {
        {1024, "1", "2400", "1024, 9 Block(s)", ""},
        {1024, "3", "2400", "1024, 2 Block(s)", ".14"},
        {1023, "2", "1200", "1023, 1 Block(s)", ".14"},
        {100000, "2", "2400", "100000, 98 Block(s)", "7.11"},
        {100000, "1", "2400", "100000, 782 Block(s)", ""},
        {100000, "3", "300", "100000, 98 Block(s)", "55.75"},
        {100000, "3", "9600", "100000, 98 Block(s)", ""},
        {0, "2", "2400", "0, 1 Block(s)", ".07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice + " " + c.speed + " " + std::to_string(c.size));
        reset();
        // The speed belongs to the session, not to the file or the protocol, so each row sets it
        // before the scan computes its estimate.
        door().SESSION.SPEEDTEXT = c.speed;
        install_batch("XMODEM-D.BAT");
        install_batch("YMODEM-D.BAT");
        install_batch("ZMODEM-D.BAT");
        write_file("F.ZIP", c.size);
        post("JOHN SMITH", "F.ZIP");
        types({"", "D", c.choice, "", ""});
        run_scan();
        const std::string text = shown();
        EXPECT_NE(text.find(" Size/Blocks : " + c.blocks + "\r\n"), std::string::npos);
        if (c.estimate.empty()) {
            EXPECT_EQ(text.find("Time Aprox"), std::string::npos);
        } else {
            EXPECT_NE(text.find("  Time Aprox : " + c.estimate + " Min(s)/Sec(s).\r\n"),
                      std::string::npos);
        }
    }
}

TEST_F(ScanTest, InvalidProtocolChoicesAskAgain) {
    install_batch("YMODEM-D.BAT");
    write_file("A.ZIP", 10);
    post("JOHN SMITH", "A.ZIP");
    // The menu takes 1 to 4, so 0 and 5 lie just outside it. 1.5 is refused as well, but 2abc
    // passes as 2 and picks Ymodem.
    types({"", "D", "0", "5", "1.5", "", "2abc", "", ""});
    run_scan();
    EXPECT_EQ(count(shown(), kInvalid), 4);
    // Four refusals and the accepted choice make five menus. Each refusal sleeps 3, and the
    // successful transfer adds no sleep of its own.
    EXPECT_EQ(count(shown(), "Please select a Protocol."), 5);
    EXPECT_EQ(fake().clock.sleeps, (std::vector<int>{3, 3, 3, 3}));
    EXPECT_NE(shown().find("    Protocol : Ymodem\r\n"), std::string::npos);
    ASSERT_EQ(fake().runner.runs.size(), 1u);
}

// A download counts only when the caller has the file. A failed one (an exit code other than 0,
// a missing batch file, a file the caller's side skipped, fewer bytes sent than the file has)
// is told, leaves the message as it was, logs why, and offers the same message again; the
// scan goes on from there.
TEST_F(ScanTest, FailedDownloadKeepsTheMessageAndOffersItAgain) {
    const std::string kAgain = "[K]ill or [D]ownload : ";
    struct Case {
        bool batch_present;
        int exit_code;
        std::string error_text;  // what the protocol program wrote to its standard error
        uint64_t sent;           // bytes the relay carried to the caller
        std::string lines;
        std::string result;
    };
    // Each row breaks one condition of a good delivery. A missing batch file gives -254 although
    // the fake's exit code is 0. The two skip rows exit with 0 and carry all 10 bytes, so only the
    // error text gives them away. The last row carries 9 of 10 bytes and is logged as short. The
    // lines are matched as a part of the text, so a row need not list everything that is shown.
    const Case cases[] = {
        {true, 3, "", 10,
         "Protocol Program Returned an ErrorLevel of 3\r\nWarning: Error Downloading! Error:  "
         "3\r\n",
         "failed"},
        {false, 0, "", 10,
         "Protocol Program Returned an ErrorLevel of -254\r\n"
         "Warning: Error Downloading! Error: -254\r\n",
         "failed"},
        {true, 0, "sz: skipped: A.ZIP\n", 10,
         "Protocol Program Returned an ErrorLevel of 0\r\nWarning: Error Downloading!\r\n"
         "Your program skipped the file: one of that name may be there already.\r\n",
         "skipped"},
        {true, 0, "\rBytes Sent:  9/ 10\rA.ZIP/Zmodem: got ZSKIP\r\n", 10,
         "Protocol Program Returned an ErrorLevel of 0\r\nWarning: Error Downloading!\r\n",
         "skipped"},
        {true, 0, "", 9,
         "Protocol Program Returned an ErrorLevel of 0\r\nWarning: Error Downloading!\r\n"
         "Your program did not take the whole file.\r\n",
         "short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        reset();
        if (c.batch_present) {
            install_batch("ZMODEM-D.BAT");
        }
        fake().runner.exit_code = c.exit_code;
        fake().runner.error_text = c.error_text;
        // The relay's count is set by hand because the fake runner moves no real bytes. It has to
        // reach the file's size of 10 or the delivery counts as short.
        fake().runner.counts.to_caller = c.sent;
        write_file("A.ZIP", 10);
        int64_t at = post("JOHN SMITH", "A.ZIP");
        // B.ZIP is never written: this message is killed, not downloaded, so its file is not
        // needed.
        int64_t second = post("JOHN SMITH", "B.ZIP", {"second"});
        // P comes straight after the protocol choice, because a failed transfer goes back to the
        // prompt without the ENTER pause that follows a successful one. K then answers for the
        // second message.
        types({"", "D", "3", "P", "", "", "K", ""});
        run_scan();
        const std::string text = shown();
        EXPECT_NE(text.find(c.lines), std::string::npos) << text;
        EXPECT_EQ(text.find("Download Sucessfull!"), std::string::npos);
        // Offered again right after the warning, and held by the second answer.
        EXPECT_NE(text.find(kAgain, text.find("Warning: Error Downloading!")), std::string::npos);
        EXPECT_EQ(fake().clock.sleeps, (std::vector<int>{3, 2}));
        EXPECT_EQ(status_at(at), '*');
        // The scan went on to the next message.
        EXPECT_NE(text.find("second"), std::string::npos);
        // Killing leaves the same '-' as a delivery, so the status alone does not tell the two
        // apart; the log does.
        EXPECT_EQ(status_at(second), '-');
        const auto deliveries = logged(fake().log, "delivery");
        // Only the failed attempt may be logged as a delivery; the kill of the second message must
        // not add one. The check is an ASSERT because the next line indexes the first entry.
        ASSERT_EQ(deliveries.size(), 1u);
        EXPECT_EQ(deliveries[0].at("result"), c.result);
    }
}

// The message is marked delivered as soon as the transfer has succeeded: a caller who hangs up
// at the pause after it (or whose time runs out there) is not offered it again.
TEST_F(ScanTest, DeliveryIsOnRecordBeforeThePause) {
    install_batch("ZMODEM-D.BAT");
    write_file("A.ZIP", 10);
    int64_t at = post("JOHN SMITH", "A.ZIP");
    types({"", "D", "3"});
    // The hang-up is queued behind the typed answers, so it arrives at the pause, after the
    // transfer has finished.
    fake().then({Event::kHangUp, ""});
    // DOWNLOAD is called directly here because the end of the session reaches the caller of the
    // scan as a SessionEnd exception, which is the outcome wanted.
    EXPECT_THROW(DOWNLOAD(door()), SessionEnd);
    EXPECT_NE(shown().find("Download Sucessfull!\r\n" + kContinue), std::string::npos);
    EXPECT_EQ(status_at(at), '-');
    const auto deliveries = logged(fake().log, "delivery");
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].at("result"), "delivered");
}

// A download the session's end cuts off (here the time, past the allowance and the grace)
// leaves the message waiting, and the log has a delivery line that says why.
TEST_F(ScanTest, DownloadCutOffByTheSessionsEndIsLoggedAndKeepsWaiting) {
    install_batch("ZMODEM-D.BAT");
    write_file("A.ZIP", 10);
    int64_t at = post("JOHN SMITH", "A.ZIP");
    types({"", "D", "3"});
    // With the grace at 0, going 30 past the allowance is enough to end the session.
    door().settings.transfer_grace_minutes = 0;
    const int32_t past_the_allowance = support::HMS2SECS(door().SESSION.TIMEALLOWED) + 30;
    // The clock moves inside the runner's action, so the time runs out during the transfer.
    // Advancing it before the scan would end the session before any protocol was started.
    fake().runner.action = [this, past_the_allowance](const std::vector<std::string>&) {
        fake().clock.advance(past_the_allowance);
    };
    EXPECT_THROW(DOWNLOAD(door()), SessionEnd);
    EXPECT_EQ(status_at(at), '+');
    const auto deliveries = logged(fake().log, "delivery");
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].at("result"), "time-up");
    EXPECT_EQ(deliveries[0].at("file"), "A.ZIP");
    // A transfer that was cut off has no final byte count, so the field must be absent rather than
    // 0.
    EXPECT_EQ(deliveries[0].count("sent"), 0u);
}

TEST_F(ScanTest, AbortAtTheProtocolMenuLeavesEverything) {
    write_file("A.ZIP", 10);
    int64_t at = post("JOHN SMITH", "A.ZIP");
    post("JOHN SMITH", "B.ZIP", {"second"});
    // The whole base is kept for comparison, so a change to any byte of either message is caught,
    // not just one in the status.
    const std::string before = read_file("MESSAGES.DAT");
    types({"", "D", "4"});
    run_scan();
    EXPECT_TRUE(fake().runner.runs.empty());
    // Choosing 4 ends the scan as well as the download: the second message is never shown.
    EXPECT_EQ(shown().find("second"), std::string::npos);
    EXPECT_EQ(shown().find("Sending File"), std::string::npos);
    EXPECT_EQ(read_file("MESSAGES.DAT"), before);
    EXPECT_EQ(status_at(at), '+');
}

// Names another user's message may carry that the door must not send: nothing is run, no
// file is created and the message keeps its status.
TEST_F(ScanTest, FileNamesThatAreNotSentAreRefused) {
    struct Case {
        std::string stored;
        std::string line;
    };
    // The first three names are refused for what they are: two lead out of the board's directory
    // and one is the message base itself, which does exist. GONE.ZIP is an acceptable name without
    // a file, and so gets the other warning.
    const Case cases[] = {
        {"../etc/passwd", "Warning: This message names no valid file."},
        {"MESSAGES.DAT", "Warning: This message names no valid file."},
        {"/etc/passwd", "Warning: This message names no valid file."},
        {"GONE.ZIP", "Warning: The file of this message is missing."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        reset();
        install_batch("ZMODEM-D.BAT");
        int64_t at = post("JOHN SMITH", c.stored);
        types({"", "D"});
        run_scan();
        EXPECT_NE(shown().find(c.line + "\r\n"), std::string::npos);
        EXPECT_EQ(shown().find("Please select a Protocol."), std::string::npos);
        EXPECT_TRUE(fake().runner.runs.empty());
        EXPECT_FALSE(std::filesystem::exists("GONE.ZIP"));
        EXPECT_EQ(status_at(at), '+');
    }
}

// Runs a step when the scripted input is down to a given number of events.
class HookWaiter : public platform::Waiter {
  public:
    // The inner waiter is held by reference and must outlive this object.
    HookWaiter(FakeWaiter& inner, size_t remaining, std::function<void()> hook)
        : inner_(inner), remaining_(remaining), hook_(std::move(hook)) {}
    // The hook runs before the wait is passed on, so its effect is in place when the next event is
    // delivered. It is cleared after its first run, since a further wait with the same number of
    // events left would otherwise run it again.
    void wait_for_input() override {
        if (hook_ && inner_.script.size() == remaining_) {
            hook_();
            hook_ = nullptr;
        }
        inner_.wait_for_input();
    }
    bool termination_requested() const override { return inner_.termination_requested(); }

  private:
    FakeWaiter& inner_;
    size_t remaining_;
    std::function<void()> hook_;
};

// The file vanishing while the caller is at the protocol menu: the size probe must not create
// it, and nothing is sent.
TEST_F(ScanTest, FileGoneAtTheMenuIsNotCreated) {
    install_batch("ZMODEM-D.BAT");
    write_file("A.ZIP", 10);
    int64_t at = post("JOHN SMITH", "A.ZIP");
    types({"", "D", "3"});
    // The 2 counts events left in the script, not typed answers. It has to fall at the protocol
    // menu: with the file gone before D was answered, the message would be refused and no menu
    // shown, which the menu check below would catch.
    HookWaiter waiter(fake().waiter, 2, [] { std::filesystem::remove("A.ZIP"); });
    // Everything but the waiter is the fixture's own fake, so shown(), the runner and the log
    // still report on this door.
    platform::Platform hooked{fake().line,   fake().keyboard, fake().clock, fake().console,
                              fake().runner, waiter,          fake().log,   fake().watch};
    Door hooked_door(hooked);
    // A new Door knows nothing of the fixture's caller, so the session, the window and the carrier
    // state are copied over before the scan.
    hooked_door.SESSION = door().SESSION;
    hooked_door.local.window = door().local.window;
    hooked_door.caller.carrier_armed = door().caller.carrier_armed;
    ASSERT_NO_THROW(DOWNLOAD(hooked_door));
    // An empty script shows that the protocol choice was read, so the refusal came after the menu
    // and not before it.
    EXPECT_TRUE(fake().waiter.script.empty());
    EXPECT_NE(shown().find("Please select a Protocol."), std::string::npos);
    EXPECT_NE(shown().find("Warning: The file of this message is missing.\r\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("A.ZIP"));
    EXPECT_TRUE(fake().runner.runs.empty());
    EXPECT_EQ(status_at(at), '+');
}

TEST_F(ScanTest, ConsoleCopy) {
    struct Case {
        std::string destination;
        bool exists_before;
        std::string line;
        int sleep;  // 0: none
        bool delivered;
    };
    // A console user is asked for a destination instead of a protocol, and no program is run. An
    // existing file is refused rather than overwritten, and a directory that does not exist makes
    // the copy fail; both leave the message waiting.
    const Case cases[] = {
        {"out/COPY.ZIP", false, "Download Sucessfull!", 0, true},
        {"out/COPY.ZIP", true, "Warning: File Already Exists. You'll have to Restart Again.", 0,
         false},
        {"nowhere/COPY.ZIP", false, "Warning: File Copy Error !", 4, false},
        {"", false, "Warning: File Copy Error !", 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + " " + c.destination);
        use_door("LOCAL");
        reset();
        std::filesystem::create_directory("out");
        if (c.exists_before) {
            // Three bytes of 'o' against 300 of 'a' make even a partial overwrite visible when the
            // file is read back.
            write_file("out/COPY.ZIP", 3, 'o');
        }
        write_file("A.ZIP", 300, 'a');
        int64_t at = post("SYSOP", "A.ZIP");
        types({"", "D", c.destination});
        if (c.exists_before) {
            types({""});  // the warning's pause
        }
        if (c.delivered) {
            types({""});  // the end of the scan
        }
        run_scan();
        EXPECT_NE(door_text().find(c.line), std::string::npos) << door_text();
        EXPECT_EQ(fake().clock.sleeps, c.sleep ? std::vector<int>{c.sleep} : std::vector<int>{});
        EXPECT_TRUE(fake().runner.runs.empty());
        EXPECT_EQ(status_at(at), c.delivered ? '-' : '+');
        if (c.delivered) {
            EXPECT_EQ(read_file("out/COPY.ZIP"), std::string(300, 'a'));
        } else if (c.exists_before) {
            EXPECT_EQ(read_file("out/COPY.ZIP"), "ooo");
        }
    }
}

// Hold, kill and every delivery tried are in the log, with the message's number and file.
TEST_F(ScanTest, AnswersAndDeliveriesAreLogged) {
    struct Case {
        const char* name;
        const char* cmdline;
        std::vector<std::string> answers;
        int exit_code;
        const char* event;
        std::map<std::string, std::string> fields;
    } cases[] = {
        {"hold", "DORINFO1.DEF RBBS", {"", "P", "", ""}, 0, "hold", {{"number", "2"}}},
        {"kill", "DORINFO1.DEF RBBS", {"", "K", ""}, 0, "kill", {{"number", "2"}}},
        {"a delivery",
         "DORINFO1.DEF RBBS",
         {"", "D", "3", "", ""},
         0,
         "delivery",
         {{"number", "2"}, {"protocol", "Zmodem"}, {"exit", "0"}, {"result", "delivered"}}},
        {"a failed delivery",
         "DORINFO1.DEF RBBS",
         {"", "D", "1", "P", "", ""},
         3,
         "delivery",
         {{"number", "2"}, {"protocol", "Xmodem"}, {"exit", "3"}, {"result", "failed"}}},
        {"a console copy",
         "LOCAL",
         {"", "D", "COPY.ZIP", ""},
         0,
         "delivery",
         {{"number", "2"}, {"protocol", "copy"}, {"to", "COPY.ZIP"}, {"result", "delivered"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_door(c.cmdline);
        reset();
        install_batch("ZMODEM-D.BAT");
        install_batch("XMODEM-D.BAT");
        fake().runner.exit_code = c.exit_code;
        write_file("A.ZIP", 10);
        // A message for someone else comes first, so the caller's own is number 2. The log must
        // give the number in the base, not the count among the caller's messages.
        post("SOMEONE ELSE", "B.ZIP");
        post(door().SESSION.console() ? "SYSOP" : "JOHN SMITH", "A.ZIP");
        types(c.answers);
        run_scan();
        // Filtering by event matters for the failed delivery: its script also holds the message,
        // and that answer has a log line of its own.
        const auto events = logged(fake().log, c.event);
        ASSERT_EQ(events.size(), 1u) << ::testing::PrintToString(fake().log.lines);
        EXPECT_EQ(events[0].at("file"), "A.ZIP");
        for (const auto& [name, value] : c.fields) {
            EXPECT_EQ(events[0].at(name), value) << name;
        }
    }
}

TEST(MinutesText, CutsToTwoDigitsWithoutLeadingZero) {
    struct Case {
        double minutes;
        const char* text;
    };
    // Digits past the second are dropped, not rounded: 12.999999 gives 12.99, not 13. Zeros at the
    // end go too, so 0.5 is .5 and 2.0 is 2. 1e20 is beyond a 64-bit integer, so the whole part
    // cannot pass through one.
    for (Case c :
         {Case{1024.0 / 235 * 98 / 60, "7.11"}, Case{0.5, ".5"}, Case{2.0, "2"},
          Case{0.0726, ".07"}, Case{12.999999, "12.99"}, Case{1e20, "100000000000000000000"}}) {
        EXPECT_EQ(minutes_text(c.minutes), c.text) << c.minutes;
    }
}

}  // namespace
}  // namespace parcelon::testing
