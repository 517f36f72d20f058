// Parcels as the real door handles them: the count a board's logon script asks for, a file
// left for several addressees with real lrzsz on the callers' side, the sender told what became
// of it at their next entry, and UPDATE deleting the file only once no message names it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e/caller_keys.h"
#include "e2e/caller_program.h"
#include "e2e/door_harness.h"
#include "e2e/fault_board.h"
#include "e2e/lrzsz_protocols.h"
#include "e2e/parcel_trip.h"

namespace parcelon::e2e {
namespace {

// The door run in the board's directory with `args`, its standard output captured.
ProgramResult run_door(const BoardDir& board, const std::string& args) {
    return run_program({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" " + args, board.path(),
                        door_binary()});
}

struct WaitingCase {
    const char* name;
    std::vector<Stored> base;
    const char* asked;  // as the logon script writes it, quoted or not
    const char* expected;
};

class WaitingTest : public ::testing::TestWithParam<WaitingCase> {};

TEST_P(WaitingTest, CountsTheLiveMessagesForTheNameAndChangesNothing) {
    BoardDir board;
    write_base(board, GetParam().base);
    const std::string before = base_bytes(board);
    const ProgramResult result = run_door(board, std::string("--waiting ") + GetParam().asked);
    ASSERT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, GetParam().expected);
    EXPECT_EQ(base_bytes(board), before);
}

const std::vector<Stored> kThreeForJohn = {{"JOHN DOE", "A.ZIP", "+", 1},
                                           {"BOB SMITH", "B.ZIP", "+", 1},
                                           {"JOHN DOE", "C.ZIP", "*", 2},
                                           {"JOHN DOE", "D.ZIP", "-", 1},
                                           {"JOHN DOE", "E.ZIP", "+", 0}};

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitingTest,
    ::testing::Values(
        WaitingCase{"NoBase", {}, "\"JOHN DOE\"", ""},
        WaitingCase{"NoneForTheName", {{"BOB SMITH", "B.ZIP", "+", 1}}, "\"JOHN DOE\"", ""},
        WaitingCase{"OnlyDelivered", {{"JOHN DOE", "D.ZIP", "-", 1}}, "\"JOHN DOE\"", ""},
        WaitingCase{"One",
                    {{"JOHN DOE", "A.ZIP", "+", 1}},
                    "\"JOHN DOE\"",
                    "You have 1 file(s) waiting in Parcelon.\n"},
        WaitingCase{"Three", kThreeForJohn, "\"JOHN DOE\"",
                    "You have 3 file(s) waiting in Parcelon.\n"},
        WaitingCase{"OtherLetterCaseAndBlanks", kThreeForJohn, "\" john   Doe \"",
                    "You have 3 file(s) waiting in Parcelon.\n"},
        WaitingCase{"NameInTwoArguments", kThreeForJohn, "john doe",
                    "You have 3 file(s) waiting in Parcelon.\n"},
        WaitingCase{"LongerNameIsAnother", kThreeForJohn, "\"JOHN DOE JR\"", ""}),
    [](const auto& info) { return info.param.name; });

// A board directory with the demo's lrzsz batch files, and the callers' own disks beside it.
class ParcelBoard : public ::testing::Test {
  protected:
    void SetUp() override {
        install_demo_batch_files(board_, {"ZMODEM-D.BAT", "ZMODEM-U.BAT"});
        std::filesystem::create_directory(disk("outbox"));
        std::filesystem::create_directory(disk("inbox"));
    }

    std::string disk(const std::string& name) const { return callers_.file(name); }

    // A caller's session: an RBBS drop file in plain text (nothing but the echo follows a
    // prompt), their own line.
    struct Session {
        CallerLine line;
        std::optional<DoorProcess> door;
    };
    std::unique_ptr<Session> log_in(const std::string& first, const std::string& last,
                                    const std::vector<std::pair<std::string, std::string>>& env = {}) {
        auto session = std::make_unique<Session>();
        RbbsCaller drop;
        drop.first_name = first;
        drop.last_name = last;
        drop.graphics = "0";
        callers_.write(first + ".DEF", rbbs_drop_file(drop));
        DoorProcess::Options options;
        options.argv = {door_binary(), callers_.file(first + ".DEF"), "RBBS"};
        options.cwd = board_.path();
        options.env = env;
        options.env.emplace_back("PARCELON_COM1", session->line.device());
        options.env.emplace_back("PARCELON_CHARSET", "cp437");
        session->door.emplace(options);
        return session;
    }
    static void quit(Session& session) {
        answer(session.line, kPrompt, "3");
        EXPECT_EQ(session.door->wait_exit(kPatience, &session.line), 0);
    }

    // The caller's lrzsz program on the line until it ends and the door's next pause shows.
    void run_on_line(Session& session, std::vector<std::string> argv, const std::string& cwd) {
        CallerProgram program(std::move(argv), cwd, session.line.master_fd(),
                              callers_.file("lrzsz.log"));
        EXPECT_EQ(program.finish(milliseconds(90'000), kContinue), 0) << file_bytes(program.log());
        EXPECT_NE(program.door_output().find("ErrorLevel of 0"), std::string::npos)
            << last_received(program.door_output());
        session.line.skip_received();
    }

    void update() {
        const ProgramResult result = run_door(board_, "UPDATE");
        EXPECT_EQ(result.exit_code, 0) << result.output;
    }

    // Today as the door dates a notice.
    static std::string today() {
        const std::time_t now = std::time(nullptr);
        char text[16];
        std::strftime(text, sizeof text, "%m-%d-%y", std::localtime(&now));
        return text;
    }

    BoardDir board_;
    BoardDir callers_;
};

// One upload for two addressees: each holds their own message; the one who collects it and the
// one who kills it are each told to the sender once, and the file goes only with the last
// message that names it.
TEST_F(ParcelBoard, TwoAddresseesEachTheirOwnMessageAndTheSenderIsTold) {
    callers_.write("outbox/gift.bin", std::string(20'000, 'g'));
    {
        auto mary = log_in("MARY", "JONES");
        answer(mary->line, kPrompt, "2");
        answer(mary->line, "  To: ", "jane doe, Bob Smith, JANE DOE, mary jones");
        ASSERT_TRUE(mary->line.wait_for(
            "JANE DOE is named twice: one message goes to that user.\r\n"
            "MARY JONES is your own name: dropped.\r\nSubj: "));
        reply(mary->line, "Gift");
        answer(mary->line, "File: ", "gift.bin");
        answer(mary->line, "Selection: ", "3");
        ASSERT_TRUE(mary->line.wait_for("Start your Uploading Now !"));
        run_on_line(*mary, {"sz", "--binary", "--", "gift.bin"}, disk("outbox"));
        reply(mary->line, "");
        answer(mary->line, "01] ", "For you both.");
        answer(mary->line, "02] ", "");
        answer(mary->line, "[S]ave : ", "S");
        answer(mary->line, kContinue, "");
        quit(*mary);
    }
    EXPECT_EQ(run_door(board_, "--waiting 'jane doe'").output,
              "You have 1 file(s) waiting in Parcelon.\n");
    EXPECT_EQ(run_door(board_, "--waiting 'BOB SMITH'").output,
              "You have 1 file(s) waiting in Parcelon.\n");
    EXPECT_EQ(run_door(board_, "--waiting 'MARY JONES'").output, "");
    {
        auto jane = log_in("JANE", "DOE");
        ASSERT_TRUE(jane->line.wait_for("You have 1 file(s) waiting in Parcelon."));
        answer(jane->line, kPrompt, "1");
        answer(jane->line, kContinue, "");
        answer(jane->line, "[D]ownload : ", "D");
        answer(jane->line, "Selection: ", "3");
        ASSERT_TRUE(jane->line.wait_for("Start your Downloading Now !"));
        run_on_line(*jane, {"rz", "--binary"}, disk("inbox"));
        reply(jane->line, "");
        answer(jane->line, kContinue, "");  // the end of the scan
        quit(*jane);
        EXPECT_EQ(jane->line.received().find("collected"), std::string::npos);
    }
    EXPECT_EQ(callers_.read("inbox/GIFT.BIN"), std::string(20'000, 'g'));
    update();
    // Bob's message still names the file.
    EXPECT_TRUE(board_has(board_, "GIFT.BIN"));
    {
        auto bob = log_in("BOB", "SMITH");
        answer(bob->line, kPrompt, "1");
        answer(bob->line, kContinue, "");
        answer(bob->line, "[D]ownload : ", "K");
        answer(bob->line, kContinue, "");
        quit(*bob);
    }
    {
        auto mary = log_in("MARY", "JONES");
        const std::string told = "JANE DOE collected GIFT.BIN on " + today() +
                                 ".\r\nBOB SMITH killed GIFT.BIN on " + today() +
                                 ".\r\n \r\n0 file(s) you left are still waiting.\r\n";
        ASSERT_TRUE(mary->line.wait_for(told)) << last_received(mary->line.received());
        answer(mary->line, kContinue, "");
        quit(*mary);
    }
    {
        auto mary = log_in("MARY", "JONES");  // told once: straight to the menu
        quit(*mary);
        EXPECT_EQ(mary->line.received().find("collected"), std::string::npos);
    }
    update();
    EXPECT_FALSE(board_has(board_, "GIFT.BIN"));
    EXPECT_FALSE(board_has(board_, "MESSAGES.DAT"));
}

// The names in the board directory but the lock file and the log, which stay once made.
std::set<std::string> board_listing(const BoardDir& board) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(board.path())) {
        const std::string name = entry.path().filename().string();
        if (name != "MESSAGES.LCK" && name != "PARCELON.LOG") {
            names.insert(name);
        }
    }
    return names;
}

struct LimitCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    bool transfers;  // the refusal comes after the transfer, not at the form
    const char* told;
    const char* logged;  // in the log's refusal
};

class ParcelLimitTest : public ParcelBoard, public ::testing::WithParamInterface<LimitCase> {};

INSTANTIATE_TEST_SUITE_P(
    Limits, ParcelLimitTest,
    ::testing::Values(
        // 20,000 bytes pass 10 KB by more than any protocol's framing: the relay stops it.
        LimitCase{"SizeLimitInTheTransfer",
                  {{"PARCELON_MAX_UPLOAD_KB", "10"}},
                  true,
                  "Warning: The file is larger than this board takes (10 KB).",
                  "too large: stopped in the transfer, limit 10 KB"},
        // 20,000 bytes are within 19 KB and its framing: the file that arrived is measured.
        LimitCase{"SizeLimitOnArrival",
                  {{"PARCELON_MAX_UPLOAD_KB", "19"}},
                  true,
                  "Warning: The file is larger than this board takes (19 KB).",
                  "too large: 20000 bytes, limit 19 KB"},
        LimitCase{"QuotaUsedUp",
                  {{"PARCELON_QUOTA_KB", "1"}},
                  false,
                  "Warning: Your waiting files take 1 KB of the 1 KB you may have waiting.",
                  "quota: 1 KB of 1 KB in use"},
        LimitCase{"ShortOfDiskSpace",
                  {{"PARCELON_MIN_FREE_KB", "1099511627776"}},
                  false,
                  "Warning: The board is short of disk space. No file can be taken now.",
                  "below 1099511627776 KB"},
        LimitCase{"CheckRefuses",
                  {{"PARCELON_UPLOAD_CHECK", "./refuse.sh"}},
                  true,
                  "Warning: The board's check refused the file.\r\nEicar-Signature FOUND",
                  "exit code 1\" said=\"Eicar-Signature FOUND"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each limit refuses with its line, and the board is left as it was: no file, no message.
TEST_P(ParcelLimitTest, RefusedWithItsLineAndNothingLeftBehind) {
    write_base(board_, {{"BOB SMITH", "OLD.ZIP", "+", 1}});  // one of MARY JONES's, 1 KB
    install_batch_file(board_, "refuse.sh",
                       "#!/bin/sh\n[ -f \"$1\" ] && echo \"$1: Eicar-Signature FOUND\" | "
                       "sed 's|^.*: ||'\nexit 1\n");
    callers_.write("outbox/gift.bin", std::string(20'000, 'g'));
    const std::set<std::string> before = board_listing(board_);
    const std::string base_before = base_bytes(board_);

    auto mary = log_in("MARY", "JONES", GetParam().env);
    answer(mary->line, kPrompt, "2");
    answer(mary->line, "  To: ", "jane doe");
    answer(mary->line, "Subj: ", "Gift");
    answer(mary->line, "File: ", "gift.bin");
    if (GetParam().transfers) {
        answer(mary->line, "Selection: ", "3");
        ASSERT_TRUE(mary->line.wait_for("Start your Uploading Now !"));
        CallerProgram program({"sz", "--binary", "--", "gift.bin"}, disk("outbox"),
                              mary->line.master_fd(), callers_.file("lrzsz.log"));
        program.finish(milliseconds(90'000), GetParam().told);
        EXPECT_NE(program.door_output().find(GetParam().told), std::string::npos)
            << last_received(program.door_output());
        mary->line.skip_received();
    } else {
        ASSERT_TRUE(mary->line.wait_for(GetParam().told)) << last_received(mary->line.received());
        answer(mary->line, kContinue, "");
    }
    quit(*mary);
    EXPECT_EQ(mary->line.received().find("01] "), std::string::npos);
    EXPECT_EQ(board_listing(board_), before);
    EXPECT_EQ(base_bytes(board_), base_before);
    const std::string log = board_.read("PARCELON.LOG");
    EXPECT_NE(log.find("event=upload-refused"), std::string::npos) << log;
    EXPECT_NE(log.find(GetParam().logged), std::string::npos) << log;
}

// The check program gets the arrived file's full path; exit 0 lets the posting go on. The size
// limit is said on the form.
TEST_F(ParcelBoard, CheckThatAcceptsLetsTheMessageBePosted) {
    install_batch_file(board_, "accept.sh",
                       "#!/bin/sh\ncase $1 in /*) [ -f \"$1\" ] && exit 0 ;; esac\nexit 1\n");
    callers_.write("outbox/gift.bin", std::string(20'000, 'g'));
    auto mary = log_in("MARY", "JONES",
                       {{"PARCELON_UPLOAD_CHECK", "./accept.sh"}, {"PARCELON_MAX_UPLOAD_KB", "20"}});
    answer(mary->line, kPrompt, "2");
    answer(mary->line, "  To: ", "jane doe");
    answer(mary->line, "Subj: ", "Gift");
    answer(mary->line, "File: ", "gift.bin");
    ASSERT_TRUE(mary->line.wait_for("Files of up to 20 KB are taken."));
    answer(mary->line, "Selection: ", "3");
    ASSERT_TRUE(mary->line.wait_for("Start your Uploading Now !"));
    run_on_line(*mary, {"sz", "--binary", "--", "gift.bin"}, disk("outbox"));
    reply(mary->line, "");
    answer(mary->line, "01] ", "");
    answer(mary->line, "[S]ave : ", "S");
    answer(mary->line, kContinue, "");
    quit(*mary);
    EXPECT_EQ(board_.read("GIFT.BIN"), std::string(20'000, 'g'));
    EXPECT_EQ(run_door(board_, "--waiting 'JANE DOE'").output,
              "You have 1 file(s) waiting in Parcelon.\n");
}

}  // namespace
}  // namespace parcelon::e2e
