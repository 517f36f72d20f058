/*
 * Runs the log sink on real files in a scratch directory and checks what is on disk afterwards:
 * where each setting sends the lines, when a full log moves to PARCELON.LOG.1, and what failure()
 * tells. Two tests fork processes that each build their own sink on the same log, so the sinks can
 * only coordinate through the file system. The children report by exit status, and the parent
 * reads the logs only after waitpid() has collected them all.
 */
#include "platform/files/posix_log_sink.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/scratch_dir.h"

namespace parcelon::platform {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Splits at each newline and drops it, so "a\nb" and "a\nb\n" both give two lines; an empty text
// gives none.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(PosixLogSink, TheSettingChoosesWhereLinesGo) {
    struct Case {
        const char* setting;
        const char* file;  // where the lines are, "" for nowhere in the directory
        bool to_stderr;
    } cases[] = {
        {"", "PARCELON.LOG", false},
        {"night.log", "night.log", false},
        {"-", "", true},
        {"off", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("PARCELON_LOG=") + c.setting);
        ScratchDir dir("log");
        int pipe_fds[2];
        // The write end is still open in this process when the pipe is read, so a blocking read
        // would hang in the cases that send nothing to it. O_NONBLOCK makes that read return -1
        // instead.
        ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK), 0);
        {
            PosixLogSink sink(c.setting, pipe_fds[1]);
            sink.write_line("first");
            sink.write_line("second");
            EXPECT_EQ(sink.failure(), "");
        }
        char buffer[64] = {};
        const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        // The -1 of an empty pipe must not become a string length, hence the test on got first.
        EXPECT_EQ(got > 0 ? std::string(buffer, got) : "", c.to_stderr ? "first\nsecond\n" : "");
        if (*c.file != '\0') {
            EXPECT_EQ(read_file(c.file), "first\nsecond\n");
        }
        // Counting the entries catches a file under any name, such as one called "-" or "off",
        // which reading the expected file alone would miss.
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            ++files;
        }
        EXPECT_EQ(files, *c.file != '\0' ? 1u : 0u) << "the log wrote where it was not asked to";
    }
}

TEST(PosixLogSink, AppendsToWhatIsThere) {
    ScratchDir dir("log");
    write_file("PARCELON.LOG", "from yesterday\n");
    PosixLogSink sink("");
    sink.write_line("today");
    EXPECT_EQ(read_file("PARCELON.LOG"), "from yesterday\ntoday\n");
}

TEST(PosixLogSink, RotatesOnceTheFileHasReachedItsLimit) {
    struct Case {
        const char* name;
        int64_t size_before;
        bool rotated;
    } cases[] = {
        {"one byte short of the limit", kLogRotateBytes - 1, false},
        {"at the limit", kLogRotateBytes, true},
        {"past the limit", kLogRotateBytes + 500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("log");
        // The newline added below is the last byte, so the file holds exactly size_before bytes.
        const std::string old_log(static_cast<size_t>(c.size_before - 1), 'x');
        write_file("PARCELON.LOG", old_log + "\n");
        write_file("PARCELON.LOG.1", "the log before that\n");
        PosixLogSink sink("");
        sink.write_line("new line");
        if (c.rotated) {
            EXPECT_EQ(read_file("PARCELON.LOG"), "new line\n");
            EXPECT_EQ(read_file("PARCELON.LOG.1"), old_log + "\n");
        } else {
            // What counts is the size before the write: one byte short of the limit plus the 9
            // bytes of the new line ends 8 past it, and still nothing rotates.
            EXPECT_EQ(read_file("PARCELON.LOG"), old_log + "\nnew line\n");
            EXPECT_EQ(read_file("PARCELON.LOG.1"), "the log before that\n");
        }
    }
}

// Nodes write at the same time: every line arrives whole, none is lost.
TEST(PosixLogSink, LinesOfSeveralProcessesNeverMix) {
    ScratchDir dir("log");
    constexpr int kWriters = 4;
    constexpr int kLines = 500;
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            PosixLogSink sink("");
            // Long lines, so that a line torn by another writer's bytes would show.
            const std::string body(300, static_cast<char>('a' + writer));
            for (int i = 0; i < kLines; ++i) {
                sink.write_line(std::to_string(writer) + " " + body);
            }
            // _exit() runs no destructors, so the child neither destroys its copy of dir nor goes
            // on into the parent's checks.
            _exit(sink.failure().empty() ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::map<int, int> per_writer;
    for (const std::string& line : lines_of(read_file("PARCELON.LOG"))) {
        // One digit, a space and 300 letters make 302, so a torn or joined line shows by its
        // length. The single digit holds only while kWriters is at most 10.
        ASSERT_EQ(line.size(), 302u) << line.substr(0, 40);
        const int writer = line[0] - '0';
        ASSERT_EQ(line.substr(2), std::string(300, static_cast<char>('a' + writer)));
        ++per_writer[writer];
    }
    for (int writer = 0; writer < kWriters; ++writer) {
        EXPECT_EQ(per_writer[writer], kLines) << "writer " << writer;
    }
}

// Forty nodes find the log at its limit at the same moment and each rotates it: the full log
// becomes the older one whole, and every line every node wrote is in one of the two files,
// once. Rounds repeat it, since the nodes meet at a different moment each time.
TEST(PosixLogSink, FortyNodesRotatingAtOnceLoseNoLine) {
    constexpr int kNodes = 40;
    constexpr int kLines = 20;
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ScratchDir dir("log");
        std::string full;
        while (full.size() < static_cast<size_t>(kLogRotateBytes)) {
            full += "old line " + std::to_string(full.size()) + "\n";
        }
        write_file("PARCELON.LOG", full);
        int start[2];
        ASSERT_EQ(pipe2(start, O_CLOEXEC), 0);
        std::vector<pid_t> children;
        for (int node = 0; node < kNodes; ++node) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // The read below ends only when every copy of the write end is closed; a child
                // keeping its inherited copy would wait forever.
                close(start[1]);
                char byte = 0;
                (void)!read(start[0], &byte, 1);  // all start when the parent closes the pipe
                PosixLogSink sink("");
                for (int i = 0; i < kLines; ++i) {
                    sink.write_line("node " + std::to_string(node) + " line " + std::to_string(i));
                }
                _exit(sink.failure().empty() ? 0 : 1);
            }
            children.push_back(pid);
        }
        close(start[0]);
        close(start[1]);
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::string older = read_file("PARCELON.LOG.1");
        // A second rotation would put a newer log in place of the full one. The check has to stop
        // the test here, since substr() below throws when the older log is shorter than full.
        ASSERT_TRUE(older.starts_with(full))
            << "the full log was replaced; the older log holds " << older.size() << " bytes";
        std::map<std::string, int> seen;
        // Lines after the old text were appended by nodes to what is now the older log; that is
        // allowed, so both files are counted together.
        for (const std::string& line : lines_of(older.substr(full.size()))) {
            ++seen[line];
        }
        for (const std::string& line : lines_of(read_file("PARCELON.LOG"))) {
            ++seen[line];
        }
        for (int node = 0; node < kNodes; ++node) {
            for (int i = 0; i < kLines; ++i) {
                const std::string line =
                    "node " + std::to_string(node) + " line " + std::to_string(i);
                EXPECT_EQ(seen[line], 1) << line;
                // Found lines are taken out, so what remains at the end is torn, mixed or foreign
                // text.
                seen.erase(line);
            }
        }
        EXPECT_TRUE(seen.empty()) << seen.size() << " lines nobody wrote, e.g. "
                                  << seen.begin()->first;
    }
}

// Something that is not a node holds the log's lock and keeps it: the line is written all
// the same once the node has waited its while.
TEST(PosixLogSink, ALockHeldByAnotherProgramDelaysTheLineButDoesNotLoseIt) {
    ScratchDir dir("log");
    write_file("PARCELON.LOG", "before\n");
    const int holder = open("PARCELON.LOG", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // An flock() lock belongs to the open() it was taken through, so this one also shuts out a
    // sink in the same process.
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    PosixLogSink sink("");
    sink.write_line("written anyway");
    // The lock is let go only after write_line() has returned, so the line cannot have waited for
    // its release.
    close(holder);
    EXPECT_EQ(read_file("PARCELON.LOG"), "before\nwritten anyway\n");
    EXPECT_EQ(sink.failure(), "");
}

TEST(PosixLogSink, AFailureIsToldOnceAndTheSessionGoesOn) {
    ScratchDir dir("log");
    PosixLogSink sink("no-such-directory/PARCELON.LOG");
    sink.write_line("lost");
    // A second loss leaves the one message as it is, with nothing added or repeated.
    sink.write_line("lost too");
    EXPECT_EQ(sink.failure(),
              "cannot write the log no-such-directory/PARCELON.LOG: No such file or directory");
}

}  // namespace
}  // namespace parcelon::platform
