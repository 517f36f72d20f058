// A caller who floods the line with random bytes, at the main menu and in the message editor,
// against the real door: it neither dies nor grows. The caller's side keeps reading what the
// door sends, as a terminal program does, so the door never waits on its own output for long.
//
// The flood holds no CR: each CR is Enter, and the menu's choices would hold the flood up by
// their fixed pauses, during which the door does not read the line. So the bytes fill one
// input at the main menu, and lines that word wrap ends in the editor; its LFs stand in for
// the CRs, since an LF alone is no Enter. No protocol program can run, since the board has no
// batch files and PATH leads nowhere. The door's peak resident size
// (VmHWM) is read from /proc while the flood goes on.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <random>
#include <string>

#include "e2e/caller_keys.h"
#include "e2e/door_harness.h"
#include "e2e/fault_board.h"

#if defined(__SANITIZE_ADDRESS__)
#define PARCELON_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PARCELON_TEST_SANITIZED 1
#endif
#endif

namespace parcelon::e2e {
namespace {

using Clock = std::chrono::steady_clock;

#ifdef PARCELON_TEST_SANITIZED
// The sanitizers make the door take the bytes some ten times slower; their allocator keeps
// freed memory for a while, so its peak says little about growth.
constexpr size_t kFloodBytes = 512 * 1024;
constexpr long kGrowthLimitKb = 32 * 1024;
#else
constexpr size_t kFloodBytes = 10 * 1024 * 1024;
constexpr long kGrowthLimitKb = 4 * 1024;
#endif
constexpr long kPeakLimitKb = 64 * 1024;
// Every flood must be through well within this, even on a slow machine.
constexpr std::chrono::seconds kFloodDeadline{40};

// The process's peak resident set in kB, or nothing once it has ended.
std::optional<long> peak_resident_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        long kb = 0;
        if (std::sscanf(line.c_str(), "VmHWM: %ld kB", &kb) == 1) {
            return kb;
        }
    }
    return std::nullopt;
}

enum class Where { kMainMenu, kEditor };

std::string where_name(Where where) {
    return where == Where::kMainMenu ? "MainMenu" : "Editor";
}

void PrintTo(Where where, std::ostream* out) {
    *out << where_name(where);
}

class FloodTest : public ::testing::TestWithParam<Where> {};

INSTANTIATE_TEST_SUITE_P(Places, FloodTest, ::testing::Values(Where::kMainMenu, Where::kEditor),
                         [](const auto& info) { return where_name(info.param); });

TEST_P(FloodTest, DoorNeitherDiesNorGrows) {
    BoardDir board;
    RbbsCaller caller;
    caller.graphics = "0";
    board.write("DORINFO1.DEF", rbbs_drop_file(caller));
    if (GetParam() == Where::kEditor) {
        // Only to get the caller into the editor; gone before the flood begins.
        install_batch_file(board, "ZMODEM-U.BAT",
                           "#!/bin/sh\nprintf 'the notes\\n' > \"$PARCELON_FILE\"\n");
    }
    CallerLine line;
    DoorSession session(board, line, {board.file("DORINFO1.DEF"), "RBBS"},
                        {{"PATH", board.file("no-programs-here")}});
    const pid_t pid = session.door.pid();
    ASSERT_TRUE(line.wait_for(kPrompt)) << last_received(line.received());
    if (GetParam() == Where::kEditor) {
        reply(line, "2");
        ASSERT_NO_FATAL_FAILURE(reach_editor(line));
        std::filesystem::remove(board.file("ZMODEM-U.BAT"));
    }
    const std::optional<long> idle = peak_resident_kb(pid);
    ASSERT_TRUE(idle);

    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string flood(kFloodBytes, '\0');
    for (char& c : flood) {
        c = static_cast<char>(byte(random));
        if (c == '\r') {
            c = '\n';
        }
    }
    const int master = line.master_fd();
    const int flags = fcntl(master, F_GETFL);
    ASSERT_EQ(fcntl(master, F_SETFL, flags | O_NONBLOCK), 0);
    size_t sent = 0;
    size_t received = 0;
    long peak = *idle;
    const auto start = Clock::now();
    auto next_sample = start;
    while (sent < flood.size() && Clock::now() - start < kFloodDeadline) {
        pollfd ready{master, POLLIN | POLLOUT, 0};
        if (poll(&ready, 1, 100) < 0) {
            break;
        }
        if ((ready.revents & POLLIN) != 0) {
            char bytes[4096];
            const ssize_t got = ::read(master, bytes, sizeof bytes);
            received += got > 0 ? static_cast<size_t>(got) : 0;
        }
        if ((ready.revents & POLLOUT) != 0) {
            const ssize_t wrote =
                ::write(master, flood.data() + sent, std::min<size_t>(4096, flood.size() - sent));
            sent += wrote > 0 ? static_cast<size_t>(wrote) : 0;
        }
        if (Clock::now() >= next_sample) {
            const std::optional<long> now = peak_resident_kb(pid);
            if (!now) {
                break;  // the bytes chose Quit, or the door died: its exit code tells
            }
            peak = std::max(peak, *now);
            next_sample = Clock::now() + std::chrono::milliseconds(100);
        }
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    const std::optional<long> last = peak_resident_kb(pid);
    const bool ended_early = !last;
    if (last) {
        peak = std::max(peak, *last);
        // An XOFF among the bytes may still hold the door's output; a caller's XON lets it go
        // on. (Not waited for: behind a full input queue it would not get in either.)
        ssize_t ignored = ::write(master, "\x11", 1);
        (void)ignored;
    }
    ASSERT_EQ(fcntl(master, F_SETFL, flags), 0);

    std::printf(
        "flood %zu of %zu bytes in %lld ms, %zu bytes back; VmHWM idle %ld kB, peak %ld kB\n", sent,
        flood.size(), static_cast<long long>(took.count()), received, *idle, peak);
    RecordProperty("sent_bytes", std::to_string(sent));
    RecordProperty("flood_ms", std::to_string(took.count()));
    RecordProperty("vmhwm_idle_kb", std::to_string(*idle));
    RecordProperty("vmhwm_peak_kb", std::to_string(peak));

    if (!ended_early) {
        EXPECT_EQ(sent, flood.size()) << "the door stopped taking the caller's bytes";
    }
    EXPECT_LT(peak, kPeakLimitKb);
    EXPECT_LT(peak - *idle, kGrowthLimitKb) << "idle " << *idle << " kB, peak " << peak << " kB";
    line.hang_up();
    EXPECT_EQ(session.door.wait_exit(kPatience), 0);
}

}  // namespace
}  // namespace parcelon::e2e
