// A disk that takes no more bytes while the real door writes the message base: a posting and
// the maintenance run are refused with one line, and the base stays byte for byte as it was.
// Two kinds of full disk: the file-size limit (RLIMIT_FSIZE, which any user may lower; the
// write fails with EFBIG, and SIGXFSZ would kill a door that did not ignore it) and a real
// file system without room (a small tmpfs over the board, ENOSPC), where the test process
// may make one.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/caller_keys.h"
#include "e2e/door_harness.h"
#include "e2e/fault_board.h"

namespace parcelon::e2e {
namespace {

// Writes `text` to a /proc file of this process; false when refused.
bool write_proc(const char* name, const std::string& text) {
    std::ofstream out(name);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

// Puts this test process into a mount namespace of its own, with nothing shared back, so a
// mount made here is seen by the door it starts and by no one else, and goes with the
// process. Root may do that directly; another user through a user namespace of its own. The
// empty text, or why it cannot be done.
std::string enter_private_mounts() {
    static const std::string why = []() -> std::string {
        if (unshare(CLONE_NEWNS) != 0) {
            const uid_t uid = geteuid();
            const gid_t gid = getegid();
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
                return std::string("no mount namespace: ") + std::strerror(errno);
            }
            if (!write_proc("/proc/self/setgroups", "deny") ||
                !write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                !write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
                return "no identity in the user namespace";
            }
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("mounts stay shared: ") + std::strerror(errno);
        }
        return "";
    }();
    return why;
}

// A tmpfs of a few hundred kilobytes over the board directory.
class SmallDisk {
  public:
    explicit SmallDisk(const BoardDir& board) : board_(board) {
        why_ = enter_private_mounts();
        if (why_.empty() &&
            mount("tmpfs", board.path().c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0) {
            why_ = std::string("tmpfs: ") + std::strerror(errno);
        }
    }
    ~SmallDisk() {
        if (why_.empty()) {
            umount2(board_.path().c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Empty when the disk is there, otherwise why not.
    const std::string& why_not() const { return why_; }

    // One file takes every free byte.
    void fill() const {
        const int fd =
            ::open(board_.file("FILLER.BIN").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string zeros(64 * 1024, '\0');
        ssize_t wrote = 0;
        while ((wrote = ::write(fd, zeros.data(), zeros.size())) > 0) {
        }
        const int error = errno;
        ::close(fd);
        ASSERT_EQ(wrote, -1);
        ASSERT_EQ(error, ENOSPC);
    }

  private:
    const BoardDir& board_;
    std::string why_;
};

enum class Full { kFileSizeLimit, kNoSpace };

std::string full_name(Full full) {
    return full == Full::kFileSizeLimit ? "FileSizeLimit" : "NoSpaceLeft";
}

void PrintTo(Full full, std::ostream* out) {
    *out << full_name(full);
}

// The limit lies inside the live data file, so no write that makes it longer gets through;
// an upload of a few bytes does.
constexpr long kFileSizeLimit = 32 * 1024;

class DiskFullTest : public ::testing::TestWithParam<Full> {
  protected:
    void SetUp() override {
        if (GetParam() == Full::kNoSpace) {
            disk_.emplace(board_);
            if (!disk_->why_not().empty()) {
                GTEST_SKIP() << "no small file system for this test: " << disk_->why_not();
            }
        }
        // Twelve messages of 4096 bytes each with the data file's first block (the first one
        // a block shorter), so the data file ends on a page boundary and any append needs
        // room the disk does not have. Two of them are delivered: a purge would drop them.
        std::vector<Stored> messages;
        for (int i = 1; i <= 12; ++i) {
            messages.push_back({"BOB SMITH", "FILE" + std::to_string(i) + ".ZIP",
                                i % 5 == 0 ? "-" : "+", i == 1 ? 30 : 31});
        }
        write_base(board_, messages);
        ASSERT_EQ(board_.read("MESSAGES.DAT").size(), 12u * 4096);
        install_batch_file(board_, "ZMODEM-U.BAT",
                           "#!/bin/sh\nprintf 'the notes\\n' > \"$PARCELON_FILE\"\n");
        before_ = base_bytes(board_);
    }

    DoorProcess::Options door_options(std::vector<std::string> args) const {
        DoorProcess::Options options;
        options.argv.push_back(door_binary());
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.cwd = board_.path();
        if (GetParam() == Full::kFileSizeLimit) {
            options.file_size_limit = kFileSizeLimit;
        }
        return options;
    }

    std::string expected_error() const {
        return GetParam() == Full::kFileSizeLimit ? "Message base error: File too large."
                                                  : "Message base error: No space left on device.";
    }

    void expect_base_as_before() const {
        EXPECT_EQ(base_bytes(board_), before_);
        EXPECT_EQ(rebuild_files(board_), std::vector<std::string>{});
        for (int i = 1; i <= 12; ++i) {
            EXPECT_TRUE(board_has(board_, "FILE" + std::to_string(i) + ".ZIP")) << i;
        }
    }

    BoardDir board_;
    std::optional<SmallDisk> disk_;  // unmounted before the board directory goes
    std::string before_;
};

INSTANTIATE_TEST_SUITE_P(Disks, DiskFullTest,
                         ::testing::Values(Full::kFileSizeLimit, Full::kNoSpace),
                         [](const auto& info) { return full_name(info.param); });

TEST_P(DiskFullTest, PostingIsRefusedInOneLineAndItsFileRemoved) {
    // Plain text: a caller's key is then never found in a colour sequence before its echo.
    RbbsCaller caller;
    caller.graphics = "0";
    board_.write("DORINFO1.DEF", rbbs_drop_file(caller));
    CallerLine line;
    DoorProcess::Options options = door_options({board_.file("DORINFO1.DEF"), "RBBS"});
    // The small disk has less room than the form asks for by default: the posting is what
    // meets the full disk here.
    options.env = {{"PARCELON_COM1", line.device()}, {"PARCELON_MIN_FREE_KB", "0"}};
    DoorProcess door(options);

    answer(line, kPrompt, "2");
    ASSERT_NO_FATAL_FAILURE(reach_editor(line));
    ASSERT_TRUE(board_has(board_, "NOTES.TXT"));
    if (disk_) {
        disk_->fill();  // the upload took the disk's last room
    }
    reply(line, "Here they are.");
    answer(line, "02] ", "");
    answer(line, "[A]bort, [R]estart or [S]ave : ", "S");
    ASSERT_TRUE(line.wait_for("Saving...")) << last_received(line.received());
    ASSERT_TRUE(line.wait_for(expected_error() + "\r\n")) << last_received(line.unmatched());
    answer(line, kContinue, "");
    answer(line, kPrompt, "3");
    EXPECT_EQ(door.wait_exit(kPatience, &line), 0) << last_received(line.received());

    expect_base_as_before();
    EXPECT_FALSE(board_has(board_, "NOTES.TXT"));
}

TEST_P(DiskFullTest, PurgeIsRefusedInOneLineAndChangesNothing) {
    if (disk_) {
        disk_->fill();
    }
    // The sysop's terminal: the report is on the local screen, which waits for Enter.
    CallerLine terminal;
    DoorProcess door(on_sysop_terminal(door_options({"UPDATE"}), terminal));

    ASSERT_TRUE(terminal.wait_for(expected_error() + " The base is unchanged."))
        << last_received(terminal.received());
    ASSERT_TRUE(terminal.wait_for(kContinue));
    terminal.send("\r");
    EXPECT_EQ(door.wait_exit(kPatience, &terminal), 0) << last_received(terminal.received());

    expect_base_as_before();
}

}  // namespace
}  // namespace parcelon::e2e
