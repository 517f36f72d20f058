/*
 * Checks that the base lock keeps several processes from damaging one message base, and what
 * callers get when they cannot have it. Rival writers are forked children, which inherit the
 * test's current directory and so work on the same files. They report through their exit codes,
 * because a failed expectation in a child would not reach the parent's test result. Pipes fix the
 * order of events: a child writes a byte once it has reached the point of interest, and the parent
 * reads that byte before it measures or checks anything.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base_dir.h"
#include "msgbase/msgbase.h"
#include "platform/files/files.h"

namespace parcelon::msgbase::testing {
namespace {

constexpr int kWriters = 8;
constexpr int kEach = 50;

// The subject and text of message `index` of writer `writer`: a text of 1 to 4 blocks that
// names its writer and message on every line, so a mixed-up or overwritten text shows.
std::string subject_of(int writer, int index) {
    return "W" + std::to_string(writer) + " M" + std::to_string(index);
}
std::string text_of(int writer, int index) {
    std::string text;
    // The remainder 0, 1, 2 or 3 gives 1, 4, 7 or 10 lines, so neighbouring messages differ in
    // length and a wrongly computed position would land inside another text.
    for (int line = 0; line <= (writer + index) % 4 * 3; ++line) {
        text += subject_of(writer, index) + " line " + std::to_string(line) + " " +
                std::string(20 + line, static_cast<char>('a' + writer)) + kLineEnd;
    }
    return text;
}
// The text as stored: padded with blanks to whole blocks.
std::string stored(std::string text) {
    // Rounds up in whole blocks: 128 bytes stay 128, 129 become 256, and an empty text stays
    // empty.
    text.resize((text.size() + kBlockSize - 1) / kBlockSize * kBlockSize, ' ');
    return text;
}

int number_in(const std::string& field) {
    // from_chars stops at the first blank of a padded field, so "12     " gives 12. A field that
    // does not start with a number leaves the -1.
    int value = -1;
    std::from_chars(field.data(), field.data() + field.size(), value);
    return value;
}

// Forks a child that runs `body` and ends with its result as exit code, never returning
// into the test runner.
template <typename Body>
pid_t spawn(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        // _exit ends the child without unwinding or exit handlers, so the fixture inherited from
        // the parent is not torn down a second time. If fork fails, the parent gets -1, which is
        // why callers check for a pid above 0.
        _exit(body());
    }
    return pid;
}

// Waits for `pid` and tells its exit code, or -1 when it did not exit normally.
int exit_code(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// True when `pid` is still running after `ms` milliseconds.
bool still_running_after(pid_t pid, int ms) {
    // With no descriptors to watch, poll is just a sleep. The waitpid below returns 0 while the
    // child runs; if the child has already ended, this call collects it and a later exit_code()
    // gives -1.
    poll(nullptr, 0, ms);
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

using BaseLockTest = BaseDir;
using Mode = platform::FileLock::Mode;

// Holds the exclusive base lock in this process; with open-file-description locks the
// process's own writers wait for it like any other node's.
struct HeldLock {
    // A constructor cannot use ASSERT_EQ, which returns from the function on failure, so a lock
    // that was not obtained is reported but the test goes on.
    HeldLock() { EXPECT_EQ(lock_base(lock, Mode::kExclusive), kOk); }
    void release() { lock.release(); }
    platform::FileLock lock;
};

TEST_F(BaseLockTest, ConcurrentAppendsFromSeveralProcessesNeverCollide) {
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        writers.push_back(spawn([&, writer] {
            // A read sees the end of the pipe only when no process has the write end open any
            // more. A child that kept its own copy would wait for itself for ever.
            close(start[1]);
            char go = 0;
            if (read(start[0], &go, 1) != 0) {  // all start together when the pipe closes
                return 2;
            }
            for (int index = 0; index < kEach; ++index) {
                MSGHEADER header = posted("BOB SMITH", "");
                header.SUBJECT = subject_of(writer, index);
                int64_t position = 0;
                if (APPENDMSG(live_set(), header, text_of(writer, index), position) != kOk) {
                    return 1;
                }
            }
            return 0;
        }));
        ASSERT_GT(writers.back(), 0);
    }
    close(start[0]);
    // The parent's copy of the write end stays open until all the writers are forked, which holds
    // back those forked first.
    close(start[1]);
    for (pid_t pid : writers) {
        EXPECT_EQ(exit_code(pid), 0);
    }

    std::vector<int64_t> positions;
    ASSERT_EQ(READINDEX("MESSAGES.NDX", positions), kOk);
    ASSERT_EQ(positions.size(), static_cast<size_t>(kWriters * kEach));
    platform::BinaryFile data;
    ASSERT_EQ(data.open_read("MESSAGES.DAT"), 0);
    std::set<int> numbers;
    std::set<std::string> subjects;
    // Starts with the file's own header, which is as long as a message header. Each message found
    // through the index then adds its header and text, and the sum must come to the length of the
    // file.
    int64_t bytes = static_cast<int64_t>(kHeaderSize);
    for (int64_t position : positions) {
        MSGHEADER header;
        ASSERT_EQ(READHEADER(data, position, header), kOk) << "entry at " << position;
        EXPECT_EQ(header.ENDMARK, "Pass.") << "entry at " << position;
        numbers.insert(number_in(header.MSGNUM));
        subjects.insert(header.SUBJECT);
        int writer = -1, index = -1;
        ASSERT_EQ(sscanf(header.SUBJECT.c_str(), "W%d M%d", &writer, &index), 2) << header.SUBJECT;
        std::string text;
        ASSERT_EQ(READTEXT(data, position, header, text), kOk);
        EXPECT_EQ(text, stored(text_of(writer, index))) << header.SUBJECT;
        bytes += static_cast<int64_t>(kHeaderSize + text.size());
    }
    std::set<int> expected;
    for (int number = 1; number <= kWriters * kEach; ++number) {
        expected.insert(number);
    }
    // 400 messages must carry the numbers 1 to 400. Two writers that read the same counter value
    // would give one number twice, and the set would come out short.
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(subjects.size(), static_cast<size_t>(kWriters * kEach));
    int64_t length = 0;
    ASSERT_EQ(data.size(length), 0);
    EXPECT_EQ(length, bytes) << "the data file holds bytes no index entry accounts for";
    EXPECT_EQ(read_file("MESSAGES.CNT"), fit(std::to_string(kWriters * kEach), kCounterSize));
}

TEST_F(BaseLockTest, AppendWaitsUntilAnotherProcessReleasesTheLock) {
    HeldLock lock;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = spawn([&] {
        // Sent just before the append, so the 300 ms below are not used up by the child's start.
        if (write(ready[1], "x", 1) != 1) {
            return 2;
        }
        int64_t position = 0;
        return APPENDMSG(live_set(), posted("BOB SMITH", "A.ZIP"), "x\xE3", position) == kOk ? 0
                                                                                             : 1;
    });
    ASSERT_GT(child, 0);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);

    EXPECT_TRUE(still_running_after(child, 300));
    // The waiting append must not create any file before it has the lock, or another node could
    // find a half-made base.
    EXPECT_FALSE(exists("MESSAGES.DAT"));
    EXPECT_FALSE(exists("MESSAGES.CNT"));
    lock.release();
    EXPECT_EQ(exit_code(child), 0);
    EXPECT_EQ(read_file("MESSAGES.CNT"), "1      ");
}

TEST_F(BaseLockTest, WriterGivesUpWithBusyAfterItsPatience) {
    HeldLock held;
    platform::FileLock other;
    int waits = 0;
    const auto started = std::chrono::steady_clock::now();
    // The lock is refused even within one process, because the two FileLock objects count as
    // separate holders. The callback runs once for the whole wait, which lets a caller show a
    // single message.
    EXPECT_EQ(
        lock_base(other, Mode::kExclusive, std::chrono::milliseconds(200), [&waits] { ++waits; }),
        kBusy);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
    EXPECT_EQ(waits, 1);
    EXPECT_FALSE(other.held());
    EXPECT_EQ(describe_error(kBusy), "Message base error: The base is busy on another node.");
}

TEST_F(BaseLockTest, ReadersShareTheLockAndKeepWritersOut) {
    platform::FileLock first, second, writer;
    // A patience of zero means one attempt without waiting, so kOk here proves that the lock was
    // free to take at once.
    ASSERT_EQ(lock_base(first, Mode::kShared, std::chrono::milliseconds(0)), kOk);
    int waits = 0;
    EXPECT_EQ(lock_base(second, Mode::kShared, std::chrono::milliseconds(0), [&] { ++waits; }),
              kOk);
    EXPECT_EQ(waits, 0);
    // Two readers hold the lock at this point, and the writer gets it only after both have let go.
    EXPECT_EQ(lock_base(writer, Mode::kExclusive, std::chrono::milliseconds(50)), kBusy);
    first.release();
    second.release();
    EXPECT_EQ(lock_base(writer, Mode::kExclusive, std::chrono::milliseconds(0)), kOk);
}

// A node that dies holding the lock (power cut of its process, kill -9) must not leave the
// base locked for the others.
TEST_F(BaseLockTest, LockOfAProcessThatWasKilledIsFree) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = spawn([&] {
        // Locked inside the child, after the fork. A lock taken before it would be shared with the
        // parent through the inherited descriptor and would outlive the child.
        platform::FileLock lock;
        if (lock_base(lock, Mode::kExclusive) != kOk || write(ready[1], "x", 1) != 1) {
            return 2;
        }
        // Keeps the child alive with the lock held until the signal ends it.
        pause();
        return 0;
    });
    ASSERT_GT(child, 0);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    platform::FileLock lock;
    EXPECT_EQ(lock_base(lock, Mode::kExclusive, std::chrono::milliseconds(0)), kBusy);
    kill(child, SIGKILL);
    // kill() may return before the child is gone, so its end is awaited here; otherwise the
    // attempt below, which has no patience, could come too early. The result is -1, as for any
    // child ended by a signal, and is not needed.
    exit_code(child);
    EXPECT_EQ(lock_base(lock, Mode::kExclusive, std::chrono::milliseconds(0)), kOk);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(BaseLockTest, HeaderRewriteWaitsUntilAnotherProcessReleasesTheLock) {
    const int64_t position = append(posted("BOB SMITH", "A.ZIP"), "x\xE3");
    HeldLock lock;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = spawn([&] {
        platform::BinaryFile data;
        MSGHEADER header;
        // The header is read before the byte is sent, so the parent gets past its read only if
        // reading a header works while the lock is held elsewhere. What has to wait is the
        // rewrite.
        if (data.open("MESSAGES.DAT", false) != 0 || READHEADER(data, position, header) != kOk ||
            write(ready[1], "x", 1) != 1) {
            return 2;
        }
        header.STATUS = "-";
        return WRITEHEADER(data, position, header) == kOk ? 0 : 1;
    });
    ASSERT_GT(child, 0);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);

    const std::string before = read_file("MESSAGES.DAT");
    EXPECT_TRUE(still_running_after(child, 300));
    EXPECT_EQ(read_file("MESSAGES.DAT"), before);
    lock.release();
    EXPECT_EQ(exit_code(child), 0);
    // Offset 122 within the header is the status byte; for this message at position 129 it is byte
    // 250 of the file.
    EXPECT_EQ(read_file("MESSAGES.DAT")[position - 1 + 122], '-');
}

TEST_F(BaseLockTest, AppendUnderAHeldLockDoesNotWaitForItself) {
    HeldLock held;
    int64_t position = 0;
    // Passing the held lock tells the append not to take it again. Without it the call would wait
    // for a lock that its own process holds and that nobody would release.
    EXPECT_EQ(APPENDMSG(rebuild_set(), posted("BOB SMITH", "A.ZIP"), "x\xE3", position, held.lock,
                        Flush::kByCaller),
              kOk);
    EXPECT_EQ(position, kFirstMessage);
    EXPECT_EQ(read_file("TEMP.CNT"), "1      ");
}

TEST_F(BaseLockTest, AppendClaimingALockThatIsNotHeldExclusivelyWritesNothing) {
    platform::FileLock none;
    platform::FileLock shared;
    ASSERT_EQ(lock_base(shared, Mode::kShared), kOk);
    // One lock was never taken and the other is held only for reading. Neither keeps other nodes
    // out, so both must be turned down before a file is created.
    for (const platform::FileLock* lock : {&none, &shared}) {
        int64_t position = 0;
        EXPECT_EQ(APPENDMSG(live_set(), posted("BOB SMITH", "A.ZIP"), "x\xE3", position, *lock,
                            Flush::kEach),
                  ENOLCK);
    }
    EXPECT_FALSE(exists("MESSAGES.DAT"));
    EXPECT_FALSE(exists("MESSAGES.CNT"));
    EXPECT_FALSE(exists("MESSAGES.NDX"));
}

// The rewrite opens the lock file first, so with no file handle left the lock is what fails;
// the header stays as it was.
TEST_F(BaseLockTest, HeaderRewriteThatCannotTakeTheLockWritesNothing) {
    const int64_t position = append(posted("BOB SMITH", "A.ZIP"), "x\xE3");
    platform::BinaryFile data;
    ASSERT_EQ(data.open("MESSAGES.DAT", false), 0);
    MSGHEADER header;
    ASSERT_EQ(READHEADER(data, position, header), kOk);
    header.STATUS = "-";
    const std::string before = read_file("MESSAGES.DAT");

    // dup returns the lowest free descriptor number, which is closed again at once: only the
    // number is wanted.
    const int lowest_free = dup(0);
    ASSERT_GE(lowest_free, 0);
    close(lowest_free);
    rlimit old_limit = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
    rlimit limit = old_limit;
    // The limit is one above the highest number a new descriptor may get. If 0 to 3 are in use,
    // dup gave 4, and a limit of 4 leaves no number free. The data file is already open and stays
    // usable, so it is not what fails.
    limit.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    const int result = WRITEHEADER(data, position, header);
    // Raised again before the checks, since read_file needs a descriptor of its own.
    setrlimit(RLIMIT_NOFILE, &old_limit);

    EXPECT_EQ(result, EMFILE);
    EXPECT_EQ(describe_error(result), "Message base error: Too many open files.");
    EXPECT_EQ(read_file("MESSAGES.DAT"), before);
}

}  // namespace
}  // namespace parcelon::msgbase::testing
