// Files carried from one caller to another by the real door, the lrzsz batch files of
// demo/protocols and lrzsz on the caller's side, on a pseudo-terminal of its own relayed to the
// door's line: upload, message, download, the maintenance run, the refusals on the way, a
// transfer that stalls, and what the sysop's screen shows meanwhile.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/caller_keys.h"
#include "e2e/caller_program.h"
#include "e2e/door_harness.h"
#include "e2e/lrzsz_protocols.h"
#include "e2e/tmux_screen.h"
#include "platform/environment.h"
#include "platform/process/transfer_ending.h"

namespace parcelon::e2e {
namespace {

namespace fs = std::filesystem;
using LastBytes = CallerProgram::LastBytes;

constexpr const char* kPrompt = "Please Insert Parcelon Command : ";
constexpr const char* kContinue = "Press < ENTER > to Continue.";
constexpr const char* kReturned = "Protocol Program Returned an ErrorLevel of ";
// A transfer of a few hundred kilobytes over a pseudo-terminal takes a second; lrzsz's own
// retries take far longer than that when something is wrong.
constexpr milliseconds kTransferPatience{90'000};

double to_seconds(CallerProgram::Clock::duration span) {
    return std::chrono::duration<double>(span).count();
}
double seconds_between(CallerProgram::Clock::time_point a, CallerProgram::Clock::time_point b) {
    return std::abs(to_seconds(a - b));
}

// The mode of a file the door makes itself: 0644 less the umask, which the door inherits.
unsigned default_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0644 & ~mask;
}

std::string random_bytes(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

std::string read_file(const fs::path& path) {
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            bytes.append(buffer, got);
        }
        std::fclose(file);
    }
    return bytes;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    EXPECT_EQ(std::fclose(file), 0);
}

// The names in a directory, so that a test can see that nothing came or went.
// The names in `dir`, but for the base lock file, which stays once made, and the door's log.
std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename() != "MESSAGES.LCK" &&
            entry.path().filename() != "PARCELON.LOG") {
            names.insert(entry.path().filename().string());
        }
    }
    return names;
}

std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// What the caller got from the first `from` on up to the next main menu prompt after it;
// nothing when either is missing.
std::optional<std::string> up_to_main_menu(const std::string& received, std::string_view from) {
    const size_t start = received.find(from);
    const size_t menu = start == std::string::npos ? start : received.find(kPrompt, start);
    if (menu == std::string::npos) {
        return std::nullopt;
    }
    return received.substr(start, menu - start);
}

// A message as the data file holds it (the byte layout of the message base).
struct StoredMessage {
    std::string to;
    std::string from;
    std::string subject;
    std::string file;
    std::string status;
    std::string text;  // the lines, each followed by the end mark, without the padding
};

std::vector<StoredMessage> stored_messages(const fs::path& board) {
    const std::string data = read_file(board / "MESSAGES.DAT");
    std::vector<StoredMessage> messages;
    size_t at = 128;
    while (at + 128 <= data.size()) {
        const std::string header = data.substr(at, 128);
        const int blocks = std::atoi(header.substr(119, 3).c_str());
        if (blocks < 1) {
            ADD_FAILURE() << "damaged header at " << at;
            break;
        }
        StoredMessage message;
        message.to = trimmed(header.substr(20, 25));
        message.from = trimmed(header.substr(45, 25));
        message.subject = trimmed(header.substr(70, 25));
        message.file = trimmed(header.substr(95, 12));
        message.status = header.substr(122, 1);
        message.text = data.substr(at + 128, static_cast<size_t>(blocks - 1) * 128);
        message.text.erase(message.text.find_last_not_of(' ') + 1);
        messages.push_back(message);
        at += static_cast<size_t>(blocks) * 128;
    }
    return messages;
}

// One caller's door session in the board directory: their own line, and their drop file
// beside the board directory, as a board keeps it in a node directory of its own.
struct Caller {
    Caller(const fs::path& board, const fs::path& drop_file, const RbbsCaller& caller,
           std::vector<std::pair<std::string, std::string>> env = {})
        : door([&] {
              write_file(drop_file, rbbs_drop_file(caller));
              DoorProcess::Options options;
              options.argv = {door_binary(), drop_file.string(), "RBBS"};
              options.cwd = board.string();
              options.env = std::move(env);
              options.env.emplace_back("PARCELON_COM1", line.device());
              return options;
          }()) {}

    CallerLine line;
    DoorProcess door;
};

class TransferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(board_);
        for (const char* name : {"XMODEM-D.BAT", "YMODEM-D.BAT", "ZMODEM-D.BAT", "XMODEM-U.BAT",
                                 "YMODEM-U.BAT", "ZMODEM-U.BAT"}) {
            install_batch_file(name,
                               read_file(fs::path(PARCELON_SOURCE_DIR) / "demo/protocols" / name));
        }
        fs::create_directory(outbox());
        fs::create_directory(inbox());
    }

    void install_batch_file(const std::string& name, const std::string& script) {
        write_file(board_ / name, script);
        ASSERT_EQ(chmod((board_ / name).c_str(), 0755), 0);
    }

    // The caller's own disk: files to send, and an empty directory to receive into.
    fs::path outbox() const { return root_ / "outbox"; }
    fs::path inbox() const { return root_ / "inbox"; }

    std::unique_ptr<Caller> log_in(const std::string& first, const std::string& last,
                                   std::vector<std::pair<std::string, std::string>> env = {}) {
        RbbsCaller drop;
        drop.first_name = first;
        drop.last_name = last;
        // Plain text: nothing but the echo follows a prompt, so an echo is told apart from
        // the digits of a colour sequence.
        drop.graphics = "0";
        return std::make_unique<Caller>(board_, root_ / (first + ".DEF"), drop, std::move(env));
    }

    static void quit(Caller& caller) {
        ASSERT_TRUE(caller.line.wait_for(kPrompt))
            << "no main menu\nreceived: " << last_received(caller.line.unmatched());
        leave(caller);
    }
    // Quits at the main menu on the screen.
    static void leave(Caller& caller) {
        reply(caller.line, "3");
        EXPECT_EQ(caller.door.wait_exit(kPatience, &caller.line), 0)
            << last_received(caller.line.unmatched());
    }

    // Runs a caller-side program on the line until it ends and the door has shown the text
    // `next_screen` ends with; what the door sent meanwhile. Both sides finish together: the
    // caller's program ends within `result_within` of the door's result line (which follows
    // the door's program at once: 2 s, or the door's wait before it answers in the place of a
    // program that lost its closing bytes), and the door's next screen is there within
    // `next_within` of that end (2 s, and the pause after a failure).
    std::string run_on_line(Caller& caller, std::vector<std::string> argv, const fs::path& cwd,
                            std::string_view next_screen, int expected_code = 0,
                            milliseconds next_within = milliseconds(2'000),
                            LastBytes last_bytes = LastBytes::kKept,
                            milliseconds result_within = milliseconds(2'000)) {
        CallerProgram program(std::move(argv), cwd.string(), caller.line.master_fd(),
                              (root_ / "lrzsz.log").string(), last_bytes);
        std::optional<int> code = program.finish(kTransferPatience, next_screen);
        if (code != expected_code) {
            ADD_FAILURE() << "caller's protocol program ended with "
                          << (code ? std::to_string(*code) : "nothing") << "; its log:\n"
                          << read_file(program.log());
        }
        EXPECT_NE(program.door_output().find(next_screen), std::string::npos)
            << "no " << next_screen << " after the transfer\n"
            << last_received(program.door_output());
        const auto ended = program.ended_at();
        const auto returned = program.arrival_of(kReturned);
        const auto next = program.arrival_of(next_screen);
        if (ended && returned && next) {
            EXPECT_LT(seconds_between(*ended, *returned), to_seconds(result_within))
                << "the caller's program ended " << to_seconds(*ended - program.started_at())
                << " s after its start, the door's result came after "
                << to_seconds(*returned - program.started_at()) << " s";
            EXPECT_LT(*next - *ended, next_within);
        } else {
            ADD_FAILURE() << "no end, result line or next screen seen";
        }
        return program.door_output();
    }

    // The upload form up to the protocol menu's answer.
    static void fill_in_form(CallerLine& line, const std::string& to, const std::string& file) {
        answer(line, kPrompt, "2");
        answer(line, "  To: ", to);
        answer(line, "Subj: ", "Quarterly figures");
        answer(line, "File: ", file);
    }

    // Caller A leaves `file` from the outbox for `to` with the protocol, two lines, saved.
    void upload(Caller& caller, const Protocol& protocol, const std::string& to,
                const std::string& file, LastBytes last_bytes = LastBytes::kKept) {
        fill_in_form(caller.line, to, file);
        send_and_save(caller, protocol, file, outbox(), last_bytes);
    }

    // From the protocol menu on: the caller sends `file` from the directory `from`, writes two
    // lines and saves.
    void send_and_save(Caller& caller, const Protocol& protocol, const std::string& file,
                       const fs::path& from, LastBytes last_bytes = LastBytes::kKept) {
        CallerLine& line = caller.line;
        answer(line, "Selection: ", protocol.choice);
        ASSERT_TRUE(line.wait_for("Start your Uploading Now !"));
        std::vector<std::string> sender = protocol.send;
        sender.push_back(file);
        const std::string shown =
            run_on_line(caller, sender, from, kContinue, 0, milliseconds(2'000), last_bytes);
        ASSERT_NE(shown.find("Protocol Program Returned an ErrorLevel of 0\r\n"
                             "Upload Sucessfull!\r\n"),
                  std::string::npos)
            << last_received(shown);
        reply(line, "");
        answer(line, "01] ", "Here are the figures you asked for.");
        answer(line, "02] ", "Call me when you have read them.");
        answer(line, "03] ", "");
        answer(line, "[A]bort, [R]estart or [S]ave : ", "S");
        ASSERT_TRUE(line.wait_for("Saving..."));
        answer(line, kContinue, "");
    }

    // Caller B takes the one waiting message's file with the protocol into the inbox; the
    // received file's path.
    fs::path download(Caller& caller, const Protocol& protocol, const std::string& file,
                      LastBytes last_bytes = LastBytes::kKept) {
        CallerLine& line = caller.line;
        answer(line, kPrompt, "1");
        EXPECT_TRUE(line.wait_for("Filename : " + file));
        answer(line, kContinue, "");
        answer(line, "[K]ill or [D]ownload : ", "D");
        answer(line, "Selection: ", protocol.choice);
        EXPECT_TRUE(line.wait_for("Start your Downloading Now !"));
        std::vector<std::string> receiver = protocol.receive;
        if (protocol.receiver_names_file) {
            receiver.push_back(file);
        }
        // A receiver that lost its last ACK leaves the door's X/Ymodem sender waiting for it
        // until the door answers in its place: a Ymodem receiver has its next prompt within
        // seconds, an Xmodem one after the longest wait of a receiver that may still ask again.
        milliseconds result_within{2'000};
        if (last_bytes == LastBytes::kLost && &protocol == &kXmodem) {
            result_within += platform::TransferEnding::kReceiverQuiet;
        } else if (last_bytes == LastBytes::kLost && &protocol == &kYmodem) {
            result_within += platform::TransferEnding::kBatchEndQuiet;
        }
        const std::string shown = run_on_line(caller, receiver, inbox(), kContinue, 0,
                                              result_within, last_bytes, result_within);
        EXPECT_NE(shown.find("Protocol Program Returned an ErrorLevel of 0\r\n"
                             "Download Sucessfull!\r\n"),
                  std::string::npos)
            << last_received(shown);
        reply(line, "");
        // The end of the scan.
        answer(line, kContinue, "");
        std::set<std::string> received = listing(inbox());
        EXPECT_EQ(received.size(), 1u);
        return received.empty() ? fs::path() : inbox() / *received.begin();
    }

    // The nightly maintenance run, with no terminal at all.
    void update() {
        DoorProcess::Options options;
        options.argv = {door_binary(), "UPDATE"};
        options.cwd = board_.string();
        DoorProcess run(options);
        EXPECT_EQ(run.wait_exit(kPatience), 0);
    }

    // The test's own directory: the board directory, the callers' drop files and disks.
    BoardDir scratch_;
    const fs::path root_ = scratch_.path();
    const fs::path board_ = root_ / "board";
};

struct RoundTrip {
    const Protocol* up;
    const Protocol* down;
    size_t size;
};
void PrintTo(const RoundTrip& trip, std::ostream* out) {
    *out << trip.up->name << " up, " << trip.down->name << " down, " << trip.size << " bytes";
}

class TransferRoundTripTest : public TransferTest,
                              public ::testing::WithParamInterface<RoundTrip> {};

// Xmodem fills its last block, so the Xmodem legs carry a whole number of 128-byte blocks;
// the other sizes end in a part block.
INSTANTIATE_TEST_SUITE_P(Protocols, TransferRoundTripTest,
                         ::testing::Values(RoundTrip{&kZmodem, &kZmodem, 100'000},
                                           RoundTrip{&kXmodem, &kYmodem, 300 * 128},
                                           RoundTrip{&kYmodem, &kXmodem, 77 * 128}),
                         [](const auto& info) {
                             return std::string(info.param.up->name) + "Up" +
                                    info.param.down->name + "Down";
                         });

TEST_P(TransferRoundTripTest, FileReachesTheAddresseeUnchangedAndUpdateRemovesIt) {
    const RoundTrip& trip = GetParam();
    const std::string original = random_bytes(trip.size, static_cast<unsigned>(trip.size));
    write_file(outbox() / "Report.bin", original);
    // A sender that gives its file's mode passes on the caller's bits.
    fs::permissions(outbox() / "Report.bin", static_cast<fs::perms>(0750));
    std::set<std::string> expected = listing(board_);

    {
        auto alice = log_in("ALICE", "SMITH");
        upload(*alice, *trip.up, "bob jones", "Report.bin");
        quit(*alice);
    }
    // Kept under the name the message records, whatever case the caller typed it in.
    EXPECT_EQ(read_file(board_ / "REPORT.BIN"), original);
    // Whatever mode the protocol gave it, the file is the door's own now.
    EXPECT_EQ(static_cast<unsigned>(fs::status(board_ / "REPORT.BIN").permissions()),
              default_file_mode());
    std::vector<StoredMessage> messages = stored_messages(board_);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].to, "BOB JONES");
    EXPECT_EQ(messages[0].from, "ALICE SMITH");
    EXPECT_EQ(messages[0].subject, "Quarterly figures");
    EXPECT_EQ(messages[0].file, "REPORT.BIN");
    EXPECT_EQ(messages[0].status, "+");
    EXPECT_EQ(messages[0].text,
              "Here are the figures you asked for.\xE3"
              "Call me when you have read them.\xE3");
    // Nothing of the transfer is left beside the file.
    expected.insert({"REPORT.BIN", "MESSAGES.DAT", "MESSAGES.NDX", "MESSAGES.CNT"});
    EXPECT_EQ(listing(board_), expected);

    {
        auto bob = log_in("BOB", "JONES");
        fs::path received = download(*bob, *trip.down, "REPORT.BIN");
        EXPECT_EQ(read_file(received), original);
        quit(*bob);
    }
    messages = stored_messages(board_);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].status, "-");

    update();
    for (const char* name : {"MESSAGES.DAT", "MESSAGES.NDX", "MESSAGES.CNT", "REPORT.BIN"}) {
        EXPECT_FALSE(fs::exists(board_ / name)) << name;
    }
}

// Callers' programs on a pseudo-terminal lose their closing bytes as they exit (Zmodem's "OO"
// after an upload, the last ACK of an Xmodem or Ymodem download). The door supplies them once
// the data is complete, so each transfer ends well and the caller's next prompt follows within
// 2 s of the caller's program (run_on_line; after a download by X/Ymodem, within 2 s of the
// quiet time in which such a receiver would have asked again for a frame it threw away),
// instead of the door's program retrying for half a minute or more and then failing.
class TransferLostEndingTest : public TransferTest,
                               public ::testing::WithParamInterface<const Protocol*> {};

INSTANTIATE_TEST_SUITE_P(Protocols, TransferLostEndingTest,
                         ::testing::Values(&kZmodem, &kYmodem, &kXmodem),
                         [](const auto& info) { return std::string(info.param->name); });

TEST_P(TransferLostEndingTest, EndsAtOnceBothWaysAndTheFileArrivesWhole) {
    const Protocol& protocol = *GetParam();
    const std::string original = random_bytes(60 * 128, 11);
    write_file(outbox() / "LOST.BIN", original);
    {
        auto alice = log_in("ALICE", "SMITH");
        upload(*alice, protocol, "bob jones", "LOST.BIN", LastBytes::kLost);
        quit(*alice);
    }
    EXPECT_EQ(read_file(board_ / "LOST.BIN"), original);
    {
        auto bob = log_in("BOB", "JONES");
        fs::path received = download(*bob, protocol, "LOST.BIN", LastBytes::kLost);
        EXPECT_EQ(read_file(received), original);
        quit(*bob);
    }
    const std::vector<StoredMessage> messages = stored_messages(board_);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].status, "-");
}

// A message waiting for BOB JONES, left by a real upload.
class TransferWaitingMessageTest : public TransferTest {
  protected:
    void SetUp() override {
        TransferTest::SetUp();
        original_ = random_bytes(5'000, 7);
        write_file(outbox() / "NOTES.TXT", original_);
        auto alice = log_in("ALICE", "SMITH");
        upload(*alice, kZmodem, "Bob Jones", "NOTES.TXT");
        quit(*alice);
        base_ = read_file(board_ / "MESSAGES.DAT");
        ASSERT_EQ(stored_messages(board_).size(), 1u);
    }

    // The one waiting message, shown and answered with D and a Zmodem download, up to the
    // start of the transfer.
    static void start_zmodem_download(CallerLine& line) {
        answer(line, kPrompt, "1");
        answer(line, kContinue, "");
        answer(line, "[K]ill or [D]ownload : ", "D");
        answer(line, "Selection: ", kZmodem.choice);
        ASSERT_TRUE(line.wait_for("Start your Downloading Now !"));
    }

    // After a failed download: the same message's prompt again, then D and the protocol
    // menu's abort, which ends the scan with the message as it was.
    static void abort_offered(CallerLine& line) {
        answer(line, "[K]ill or [D]ownload : ", "D");
        answer(line, "Selection: ", "4");
    }

    std::string original_;
    std::string base_;
};

// A damaged or forged base may name any path. The door neither sends nor, once the message is
// killed, deletes a file outside its directory.
TEST_F(TransferWaitingMessageTest, MessageNamingAFileOutsideIsNeitherSentNorDeleted) {
    std::string base = base_;
    base.replace(128 + 95, 12, "../VICTIM   ");
    write_file(board_ / "MESSAGES.DAT", base);
    write_file(root_ / "VICTIM", "the sysop's own file\n");

    auto bob = log_in("BOB", "JONES");
    CallerLine& line = bob->line;
    answer(line, kPrompt, "1");
    ASSERT_TRUE(line.wait_for("Filename : ../VICTIM"));
    answer(line, kContinue, "");
    answer(line, "[K]ill or [D]ownload : ", "D");
    // Refused before the protocol menu; back at the main menu, the message as it was.
    ASSERT_TRUE(line.wait_for(kPrompt));
    std::optional<std::string> after = up_to_main_menu(line.received(), "[D]ownload : D");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->find("Please select a Protocol."), std::string::npos) << *after;
    EXPECT_EQ(read_file(board_ / "MESSAGES.DAT"), base);

    reply(line, "1");
    answer(line, kContinue, "");
    answer(line, "[K]ill or [D]ownload : ", "K");
    ASSERT_TRUE(line.wait_for("Message Flaged for Delete."));
    answer(line, kContinue, "");
    quit(*bob);
    ASSERT_EQ(stored_messages(board_).size(), 1u);
    EXPECT_EQ(stored_messages(board_)[0].status, "-");

    update();
    EXPECT_FALSE(fs::exists(board_ / "MESSAGES.DAT"));
    EXPECT_EQ(read_file(root_ / "VICTIM"), "the sysop's own file\n");
    EXPECT_TRUE(listing(inbox()).empty());
}

// Bob is at the action prompt of an expired message when the nightly run purges it and a new
// NOTES.TXT arrives for Dave. Bob's D finds the message gone: he is told so, and nothing of
// Dave's is sent.
// A caller whose directory already holds a file of that name (a download cut short earlier)
// has the file skipped by their receiver, whose sender still ends with 0: the door does not
// take that for a delivery, says so, and offers the same message again.
TEST_F(TransferWaitingMessageTest, FileTheCallerSkipsIsNotDelivered) {
    const std::string partial = original_.substr(0, 1'000);
    write_file(inbox() / "NOTES.TXT", partial);
    auto bob = log_in("BOB", "JONES");
    CallerLine& line = bob->line;
    ASSERT_NO_FATAL_FAILURE(start_zmodem_download(line));
    const std::string shown = run_on_line(*bob, kZmodem.receive, inbox(), "[K]ill or [D]ownload : ",
                                          0, milliseconds(5'000));
    EXPECT_NE(shown.find("Protocol Program Returned an ErrorLevel of 0\r\n"
                         "Warning: Error Downloading!\r\n"),
              std::string::npos)
        << last_received(shown);
    EXPECT_EQ(shown.find("Download Sucessfull!"), std::string::npos);
    reply(line, "D");
    answer(line, "Selection: ", "4");
    quit(*bob);
    EXPECT_EQ(read_file(board_ / "MESSAGES.DAT"), base_);
    EXPECT_EQ(read_file(inbox() / "NOTES.TXT"), partial);
    const std::string log = read_file(board_ / "PARCELON.LOG");
    EXPECT_NE(log.find("event=delivery number=1 file=NOTES.TXT protocol=Zmodem exit=0"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("result=skipped"), std::string::npos) << log;
    EXPECT_EQ(log.find("result=delivered"), std::string::npos) << log;
}

// The message is on record as delivered as soon as the file is in: a caller who hangs up at
// the pause after a good download is not offered it again.
TEST_F(TransferWaitingMessageTest, HangUpAtThePauseAfterADownloadKeepsItDelivered) {
    auto bob = log_in("BOB", "JONES");
    CallerLine& line = bob->line;
    ASSERT_NO_FATAL_FAILURE(start_zmodem_download(line));
    run_on_line(*bob, kZmodem.receive, inbox(), kContinue);
    line.hang_up();
    EXPECT_EQ(bob->door.wait_exit(kPatience), 0);
    EXPECT_EQ(read_file(inbox() / "NOTES.TXT"), original_);
    const std::vector<StoredMessage> messages = stored_messages(board_);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].status, "-");
    const std::string log = read_file(board_ / "PARCELON.LOG");
    EXPECT_NE(log.find("result=delivered"), std::string::npos) << log;
    EXPECT_NE(log.find("event=end reason=carrier-lost"), std::string::npos) << log;
}

// A base with no message number left refuses the upload at the form, before the caller sends
// anything.
TEST_F(TransferWaitingMessageTest, FullBaseRefusesTheUploadAtTheForm) {
    write_file(board_ / "MESSAGES.CNT", "32767  ");
    const std::set<std::string> before = listing(board_);
    auto alice = log_in("ALICE", "SMITH");
    CallerLine& line = alice->line;
    fill_in_form(line, "bob jones", "MORE.TXT");
    ASSERT_TRUE(line.wait_for("Message base error: The message base is full.\r\n"))
        << last_received(line.unmatched());
    answer(line, kContinue, "");
    quit(*alice);
    EXPECT_EQ(line.received().find("Please select a Protocol."), std::string::npos);
    EXPECT_EQ(read_file(board_ / "MESSAGES.DAT"), base_);
    EXPECT_EQ(listing(board_), before);
}

TEST_F(TransferWaitingMessageTest, DownloadOfAMessagePurgedMeanwhileSendsNothing) {
    std::string expired = base_;
    expired.replace(128 + 107, 12, "01-01-1990  ");
    write_file(board_ / "MESSAGES.DAT", expired);

    auto bob = log_in("BOB", "JONES");
    CallerLine& line = bob->line;
    answer(line, kPrompt, "1");
    ASSERT_TRUE(line.wait_for("Filename : NOTES.TXT"));
    answer(line, kContinue, "");
    ASSERT_TRUE(line.wait_for("[K]ill or [D]ownload : "));

    update();
    ASSERT_FALSE(fs::exists(board_ / "NOTES.TXT"));
    const std::string daves = random_bytes(4'000, 9);
    write_file(outbox() / "NOTES.TXT", daves);
    {
        auto carol = log_in("CAROL", "WHITE");
        upload(*carol, kZmodem, "DAVE BROWN", "NOTES.TXT");
        quit(*carol);
    }

    reply(line, "D");
    ASSERT_TRUE(line.wait_for("The message is no longer there.\r\n"))
        << last_received(line.unmatched());
    quit(*bob);
    std::optional<std::string> after = up_to_main_menu(line.received(), "[D]ownload : D");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->find("Please select a Protocol."), std::string::npos) << *after;
    EXPECT_TRUE(listing(inbox()).empty());
    EXPECT_EQ(read_file(board_ / "NOTES.TXT"), daves);
    const std::vector<StoredMessage> messages = stored_messages(board_);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].to, "DAVE BROWN");
    EXPECT_EQ(messages[0].status, "+");
}

// Two callers on two nodes of one board want to leave a file of the same name. Bob's form
// takes the name first and he sits at the protocol menu; Alice is refused the name, in whatever
// letter case Bob typed it, until Bob's upload has ended. Bob's end leaves no file of Alice's
// touched, and one file under one message bears the name.
struct NameRace {
    const char* name;
    const char* typed_by_bob;
    enum End { kAbort, kFailedTransfer, kPosted } end;
};
void PrintTo(const NameRace& race, std::ostream* out) {
    *out << race.name;
}

class TransferNameRaceTest : public TransferTest, public ::testing::WithParamInterface<NameRace> {
  protected:
    static constexpr const char* kExists =
        "Warning: File Already Exists. You'll have to Restart Again.";

    static void refused(Caller& caller) {
        fill_in_form(caller.line, "CAROL WHITE", "REPORT.ZIP");
        ASSERT_TRUE(caller.line.wait_for(kExists)) << last_received(caller.line.unmatched());
        answer(caller.line, kContinue, "");
    }
};

INSTANTIATE_TEST_SUITE_P(
    Nodes, TransferNameRaceTest,
    ::testing::Values(NameRace{"SameCaseAbort", "REPORT.ZIP", NameRace::kAbort},
                      NameRace{"OtherCaseAbort", "report.zip", NameRace::kAbort},
                      NameRace{"OtherCaseFailedTransfer", "report.zip", NameRace::kFailedTransfer},
                      NameRace{"OtherCasePosted", "Report.Zip", NameRace::kPosted}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(TransferNameRaceTest, NameOfAnUploadUnderWayIsRefusedOnTheOtherNodes) {
    const NameRace& race = GetParam();
    const fs::path bobs_disk = root_ / "bob-outbox";
    fs::create_directory(bobs_disk);
    const std::string alices = random_bytes(3'000, 1);
    const std::string bobs = random_bytes(2'000, 2);
    write_file(outbox() / "REPORT.ZIP", alices);
    write_file(bobs_disk / race.typed_by_bob, bobs);
    write_file(bobs_disk / "OTHER.ZIP", "not the file on the form");

    auto bob = log_in("BOB", "JONES");
    fill_in_form(bob->line, "CAROL WHITE", race.typed_by_bob);
    ASSERT_TRUE(bob->line.wait_for("Please select a Protocol."))
        << last_received(bob->line.unmatched());
    auto alice = log_in("ALICE", "SMITH");
    refused(*alice);

    switch (race.end) {
        case NameRace::kAbort:
            answer(bob->line, "Selection: ", "4");
            quit(*bob);
            break;
        case NameRace::kFailedTransfer:
            // The sender's file has another name: the batch file takes nothing and fails.
            answer(bob->line, "Selection: ", kZmodem.choice);
            ASSERT_TRUE(bob->line.wait_for("Start your Uploading Now !"));
            // The failure's pause comes before the main menu.
            // The caller is told which name came (rz may have put it in lower case).
            {
                std::string told =
                    run_on_line(*bob, {"sz", "--binary", "--", "OTHER.ZIP"}, bobs_disk, kPrompt,
                                0, milliseconds(3'000 + 2'000));
                for (char& c : told) {
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
                EXPECT_NE(told.find("warning: error uploading! error:  1\r\nthe file sent was "
                                    "\"other.zip\", not report.zip as named at file:. nothing "
                                    "was posted.\r\n"),
                          std::string::npos)
                    << last_received(told);
            }
            leave(*bob);
            // What came under the other name did not stay.
            for (const std::string& name : listing(board_)) {
                EXPECT_NE(strcasecmp(name.c_str(), "OTHER.ZIP"), 0) << name;
                EXPECT_FALSE(name.starts_with(".upload.")) << name;
            }
            break;
        case NameRace::kPosted:
            send_and_save(*bob, kZmodem, race.typed_by_bob, bobs_disk);
            quit(*bob);
            break;
    }
    if (race.end == NameRace::kPosted) {
        refused(*alice);
    } else {
        upload(*alice, kZmodem, "CAROL WHITE", "REPORT.ZIP");
    }
    quit(*alice);

    std::set<std::string> under_the_name;
    for (const std::string& name : listing(board_)) {
        if (strcasecmp(name.c_str(), "REPORT.ZIP") == 0) {
            under_the_name.insert(name);
        }
    }
    EXPECT_EQ(under_the_name, std::set<std::string>{"REPORT.ZIP"});
    EXPECT_EQ(read_file(board_ / "REPORT.ZIP"), race.end == NameRace::kPosted ? bobs : alices);
    const std::vector<StoredMessage> messages = stored_messages(board_);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].file, "REPORT.ZIP");
    EXPECT_EQ(messages[0].from, race.end == NameRace::kPosted ? "BOB JONES" : "ALICE SMITH");
}

struct FailedDownload {
    const char* name;
    std::optional<std::string> batch_file;  // ZMODEM-D.BAT's contents; none: no such file
    const char* returned;
    const char* warning;
};
void PrintTo(const FailedDownload& failure, std::ostream* out) {
    *out << failure.name;
}

class TransferFailedDownloadTest : public TransferWaitingMessageTest,
                                   public ::testing::WithParamInterface<FailedDownload> {};

INSTANTIATE_TEST_SUITE_P(
    BatchFiles, TransferFailedDownloadTest,
    ::testing::Values(FailedDownload{"ExitCode3", "#!/bin/sh\nexit 3\n",
                                     "Protocol Program Returned an ErrorLevel of 3\r\n",
                                     "Warning: Error Downloading! Error:  3\r\n"},
                      FailedDownload{"Missing", std::nullopt,
                                     "Protocol Program Returned an ErrorLevel of -254\r\n",
                                     "Warning: Error Downloading! Error: -254\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(TransferFailedDownloadTest, CallerIsToldAndTheMessageKeepsWaiting) {
    const FailedDownload& failure = GetParam();
    if (failure.batch_file) {
        install_batch_file("ZMODEM-D.BAT", *failure.batch_file);
    } else {
        fs::remove(board_ / "ZMODEM-D.BAT");
    }

    auto bob = log_in("BOB", "JONES");
    CallerLine& line = bob->line;
    ASSERT_NO_FATAL_FAILURE(start_zmodem_download(line));
    ASSERT_TRUE(line.wait_for(std::string(failure.returned) + failure.warning))
        << last_received(line.unmatched());
    // The same message is offered again; abort at the protocol menu leaves it as it is.
    ASSERT_NO_FATAL_FAILURE(abort_offered(line));
    quit(*bob);

    EXPECT_EQ(read_file(board_ / "MESSAGES.DAT"), base_);
    EXPECT_EQ(read_file(board_ / "NOTES.TXT"), original_);
    EXPECT_TRUE(listing(inbox()).empty());
}

struct Stall {
    const char* name;
    const char* batch_file;  // ZMODEM-D.BAT
    int code;
    milliseconds grace;  // beyond the stall time, until the program is gone
};
void PrintTo(const Stall& stall, std::ostream* out) {
    *out << stall.name;
}

class TransferStallTest : public TransferWaitingMessageTest,
                          public ::testing::WithParamInterface<Stall> {};

INSTANTIATE_TEST_SUITE_P(
    BatchFiles, TransferStallTest,
    ::testing::Values(Stall{"Sleeping", "#!/bin/sh\nexec sleep 600\n", 128 + 15, milliseconds(0)},
                      // SIGKILL follows two seconds after the SIGTERM it ignores.
                      Stall{"IgnoringTheEnd", "#!/bin/sh\ntrap '' TERM\nsleep 600\n", 128 + 9,
                            milliseconds(2'000)}),
    [](const auto& info) { return std::string(info.param.name); });

// A transfer in which no byte moves either way for PARCELON_STALL_SECONDS is ended as a failed
// one, within that time and not the protocol program's own retries later.
TEST_P(TransferStallTest, NothingMovingEndsTheTransferAsFailed) {
    const Stall& stall = GetParam();
    install_batch_file("ZMODEM-D.BAT", stall.batch_file);
    constexpr std::chrono::seconds kStall{2};

    auto bob = log_in("BOB", "JONES", {{"PARCELON_STALL_SECONDS", "2"}});
    CallerLine& line = bob->line;
    ASSERT_NO_FATAL_FAILURE(start_zmodem_download(line));
    const auto started = std::chrono::steady_clock::now();
    const std::string code = std::to_string(stall.code);
    ASSERT_TRUE(line.wait_for(kReturned + code + "\r\nWarning: Error Downloading! Error:  " + code +
                              "\r\n"))
        << last_received(line.unmatched());
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, kStall);
    EXPECT_LT(took, kStall + stall.grace + milliseconds(2'000));
    ASSERT_NO_FATAL_FAILURE(abort_offered(line));
    quit(*bob);
    EXPECT_EQ(read_file(board_ / "MESSAGES.DAT"), base_);
}

struct FailedUpload {
    const char* name;
    std::optional<std::string> batch_file;  // XMODEM-U.BAT's contents; none: no such file
    const char* returned;
    const char* warning;
};
void PrintTo(const FailedUpload& failure, std::ostream* out) {
    *out << failure.name;
}

class TransferFailedUploadTest : public TransferTest,
                                 public ::testing::WithParamInterface<FailedUpload> {};

INSTANTIATE_TEST_SUITE_P(
    BatchFiles, TransferFailedUploadTest,
    ::testing::Values(FailedUpload{"ExitCode3", "#!/bin/sh\nexit 3\n",
                                   "Protocol Program Returned an ErrorLevel of 3\r\n",
                                   "Warning: Error Uploading! Error:  3\r\n"},
                      FailedUpload{"Missing", std::nullopt,
                                   "Protocol Program Returned an ErrorLevel of -254\r\n",
                                   "Warning: Error Uploading! Error: -254\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(TransferFailedUploadTest, CallerIsToldAndNothingIsPosted) {
    const FailedUpload& failure = GetParam();
    if (failure.batch_file) {
        install_batch_file("XMODEM-U.BAT", *failure.batch_file);
    } else {
        fs::remove(board_ / "XMODEM-U.BAT");
    }
    const std::set<std::string> before = listing(board_);

    auto alice = log_in("ALICE", "SMITH");
    CallerLine& line = alice->line;
    fill_in_form(line, "BOB JONES", "NOTES.TXT");
    answer(line, "Selection: ", kXmodem.choice);
    ASSERT_TRUE(line.wait_for("Start your Uploading Now !"));
    ASSERT_TRUE(line.wait_for(std::string(failure.returned) + failure.warning))
        << last_received(line.unmatched());
    quit(*alice);
    // Straight back to the main menu: no editor.
    std::optional<std::string> after = up_to_main_menu(line.received(), failure.returned);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->find("01] "), std::string::npos) << last_received(*after);

    EXPECT_EQ(listing(board_), before);
}

struct RefusedName {
    const char* name;
    const char* typed;
    std::string warning;
    bool asked_again;  // File is asked again (left empty here, which ends the form)
};
void PrintTo(const RefusedName& refused, std::ostream* out) {
    *out << refused.typed;
}

std::string invalid_name(const char* problem) {
    return std::string("Warning: Invalid File Name: ") + problem + ". Try Again.";
}
constexpr const char* kExists = "Warning: File Already Exists. You'll have to Restart Again.";

class TransferRefusedNameTest : public TransferTest,
                                public ::testing::WithParamInterface<RefusedName> {};

INSTANTIATE_TEST_SUITE_P(
    Names, TransferRefusedNameTest,
    ::testing::Values(
        RefusedName{"ParentDirectory", "../x", invalid_name("it holds the character \"/\""), true},
        RefusedName{"AbsolutePath", "/etc/passwd", invalid_name("it holds the character \"/\""),
                    true},
        RefusedName{"MessageBaseFile", "MESSAGES.DAT",
                    invalid_name("it is a name of the message base"), true},
        RefusedName{"BatchFile", "zmodem-d.bat",
                    invalid_name("it is a name of a protocol batch file"), true},
        RefusedName{"Blanks", "   ", invalid_name("it is blank"), true},
        RefusedName{"ExistingFileInOtherCase", "keep.txt", kExists, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(TransferRefusedNameTest, NothingIsReceivedNorChanged) {
    const RefusedName& refused = GetParam();
    write_file(board_ / "KEEP.TXT", "the sysop's own file\n");
    const std::string passwd = read_file("/etc/passwd");
    std::set<std::string> before = listing(board_);

    auto alice = log_in("ALICE", "SMITH");
    CallerLine& line = alice->line;
    fill_in_form(line, "BOB JONES", refused.typed);
    ASSERT_TRUE(line.wait_for(refused.warning)) << last_received(line.unmatched());
    answer(line, refused.asked_again ? "File: " : kContinue, "");
    quit(*alice);
    EXPECT_EQ(line.received().find("Please select a Protocol."), std::string::npos);

    EXPECT_EQ(listing(board_), before);
    EXPECT_EQ(read_file(board_ / "KEEP.TXT"), "the sysop's own file\n");
    // "../x" would be here, beside the board directory.
    EXPECT_EQ(listing(root_), (std::set<std::string>{"ALICE.DEF", "board", "inbox", "outbox"}));
    EXPECT_EQ(read_file("/etc/passwd"), passwd);
}

// A Zmodem sender names its files itself. Whatever name it sends, only the file named on the
// form may arrive; a sender's batch file never lands where the door would run it.
TEST_F(TransferTest, SenderCannotPlaceAFileUnderAnotherName) {
    // With no ZMODEM-D.BAT of its own, the door would run an arrived zmodem-d.bat.
    fs::remove(board_ / "ZMODEM-D.BAT");
    write_file(outbox() / "zmodem-d.bat", "#!/bin/sh\necho caller was here > ../owned\n");
    const std::set<std::string> before = listing(board_);

    auto alice = log_in("ALICE", "SMITH");
    CallerLine& line = alice->line;
    fill_in_form(line, "BOB JONES", "NOTES.TXT");
    answer(line, "Selection: ", kZmodem.choice);
    ASSERT_TRUE(line.wait_for("Start your Uploading Now !"));
    const std::string shown = run_on_line(*alice, {"sz", "--binary", "--", "zmodem-d.bat"},
                                          outbox(), kPrompt, 0, milliseconds(3'000 + 2'000));
    EXPECT_NE(shown.find("Protocol Program Returned an ErrorLevel of 1\r\n"
                         "Warning: Error Uploading! Error:  1\r\n"),
              std::string::npos)
        << last_received(shown);
    leave(*alice);

    EXPECT_EQ(listing(board_), before);
    EXPECT_FALSE(fs::exists(board_ / "MESSAGES.DAT"));
}

// The sysop's screen while a protocol program runs: the progress on the status bar's frame row,
// and the program's standard error in the window with its control bytes made harmless. A file
// name a caller's sender chose, carrying escape sequences, neither sets the sysop's window title
// nor reaches the clipboard; a progress line the program redraws shows once, as it ended.
TEST(TransferSysopScreen, ShowsProgressAndDefusedStandardError) {
    if (!tmux_available()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    BoardDir board;
    board.write("ZMODEM-U.BAT",
                "#!/bin/sh\n"
                "printf 'rz: receiving \\033]0;owned\\007\\033]52;c;b3duZWQ=\\007NOTES.TXT\\r\\n"
                "Bytes received: 0\\rBytes received: 12\\n' >&2\n"
                "exit 3\n");
    ASSERT_EQ(chmod(board.file("ZMODEM-U.BAT").c_str(), 0755), 0);
    RbbsCaller drop;
    drop.graphics = "0";
    board.write("DORINFO1.DEF", rbbs_drop_file(drop));
    CallerLine line;
    platform::ScopedEnvironmentVariable device("PARCELON_COM1", line.device());
    TmuxScreen pane(board, {board.file("DORINFO1.DEF"), "RBBS"});
    ASSERT_TRUE(pane.started());

    answer(line, kPrompt, "2");
    answer(line, "  To: ", "BOB JONES");
    answer(line, "Subj: ", "Figures");
    answer(line, "File: ", "NOTES.TXT");
    answer(line, "Selection: ", "3");
    ASSERT_TRUE(line.wait_for(std::string(kReturned) + "3\r\n")) << last_received(line.unmatched());

    std::optional<std::string> shown = pane.wait_for_screen("Bytes received: 12");
    ASSERT_TRUE(shown) << pane.screen();
    EXPECT_NE(shown->find("rz: receiving ?]0;owned??]52;c;b3duZWQ=?NOTES.TXT"), std::string::npos)
        << *shown;
    EXPECT_EQ(shown->find("Bytes received: 0"), std::string::npos) << *shown;
    EXPECT_NE(shown->find("[ Sent 0 ]"), std::string::npos) << *shown;
    EXPECT_NE(shown->find("[ Received 0 ]"), std::string::npos) << *shown;
    EXPECT_NE(pane.pane_format("#{pane_title}"), "owned");
    EXPECT_EQ(pane.paste_buffers(), "");

    answer(line, kPrompt, "3");
    EXPECT_EQ(pane.wait_exit(), 0) << pane.screen();
}

}  // namespace
}  // namespace parcelon::e2e
