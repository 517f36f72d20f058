#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "maintenance/purge.h"
#include "msgbase/msgbase.h"
#include "platform/fake_platform.h"
#include "platform/files/files.h"
#include "platform/scratch_dir.h"

namespace parcelon {
namespace {

constexpr int kNodes = 8;
constexpr int kEach = 50;

std::string subject_of(int node, int index) {
    return "N" + std::to_string(node) + " M" + std::to_string(index);
}
// A text of 1 to 4 blocks naming its message on every line, so a mixed-up text shows.
std::string text_of(int node, int index) {
    std::string text;
    // The line count runs through 1, 4, 7 and 10, so neighbouring postings differ in length: node
    // 1, index 1 gives 2 % 4 * 3 = 6 and so 7 lines.
    for (int line = 0; line <= (node + index) % 4 * 3; ++line) {
        text += subject_of(node, index) + " line " + std::to_string(line) +
                std::string(20, static_cast<char>('a' + node)) + msgbase::kLineEnd;
    }
    // Filled with blanks to whole 128-byte blocks, because the text read back is compared with its
    // fill included: 33 characters become (33 + 127) / 128 * 128 = 128.
    text.resize((text.size() + 127) / 128 * 128, ' ');
    return text;
}

int post(int node, int index) {
    msgbase::MSGHEADER header;
    header.MSGDATE = "12-20-93";
    header.MSGTIME = "09:30";
    header.TONAME = "JOHN SMITH";
    header.FROMNAME = "NODE " + std::to_string(node);
    header.SUBJECT = subject_of(node, index);
    header.FILENAME = "F" + std::to_string(node) + "-" + std::to_string(index) + ".ZIP";
    header.KILLDATE = "01-17-1994  ";  // after the fake clock's today: every message stays
    header.STATUS = "+";
    header.ENDMARK = "Pass.";
    int64_t position = 0;
    return msgbase::APPENDMSG(msgbase::live_set(), header, text_of(node, index), position);
}

// A child killed by a signal, or a failed wait, gives -1, so it cannot pass for a child that ended
// with 0.
int exit_code(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Eight nodes post 50 messages each at once; when all are half way the maintenance run purges
// while they post the rest. Nothing is lost, nothing doubled, nothing mixed.
TEST(Nodes, ConcurrentPostingsAndAPurgeLoseNoMessage) {
    testing::ScratchDir dir("nodes");
    int halfway[2], go_on[2];
    ASSERT_EQ(pipe(halfway), 0);
    ASSERT_EQ(pipe(go_on), 0);
    std::vector<pid_t> nodes;
    for (int node = 0; node < kNodes; ++node) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(go_on[1]);
            for (int index = 0; index < kEach; ++index) {
                if (index == kEach / 2) {
                    char byte = 0;
                    if (write(halfway[1], "x", 1) != 1 || read(go_on[0], &byte, 1) != 0) {
                        _exit(3);
                    }
                }
                if (post(node, index) != 0) {
                    _exit(1);
                }
            }
            _exit(0);
        }
        ASSERT_GT(pid, 0);
        nodes.push_back(pid);
    }
    const pid_t maintenance = fork();
    if (maintenance == 0) {
        char bytes[kNodes];
        size_t got = 0;
        while (got < sizeof bytes) {
            const ssize_t n = read(halfway[0], bytes + got, sizeof bytes - got);
            if (n <= 0) {
                _exit(3);
            }
            got += static_cast<size_t>(n);
        }
        close(go_on[1]);  // the nodes post the rest while the purge runs
        testing::FakeDoor run("LOCAL");
        run.fake.sysop_types("");
        // The purge waits for the nodes' lock on the door's clock; the fake one would let its
        // whole patience pass in a few real milliseconds while a node that holds the lock is
        // not scheduled. Each nap here lasts as long in real time as the longest nap the wait
        // takes, so the purge is as patient as on a board.
        run.fake.clock.on_nap = [] { poll(nullptr, 0, 8); };
        PURGE(run.door);
        const std::string screen = run.screen_text();
        if (screen.find("Message Base Updated !") == std::string::npos) {
            std::fprintf(stderr, "the purge ended with:\n%s\n", screen.c_str());
            _exit(1);
        }
        _exit(0);
    }
    ASSERT_GT(maintenance, 0);
    close(go_on[1]);
    close(go_on[0]);
    for (const pid_t pid : nodes) {
        EXPECT_EQ(exit_code(pid), 0);
    }
    EXPECT_EQ(exit_code(maintenance), 0);
    close(halfway[0]);
    close(halfway[1]);

    std::vector<int64_t> positions;
    ASSERT_EQ(msgbase::READINDEX("MESSAGES.NDX", positions), 0);
    ASSERT_EQ(positions.size(), static_cast<size_t>(kNodes * kEach));
    platform::BinaryFile data;
    ASSERT_EQ(data.open_read("MESSAGES.DAT"), 0);
    std::set<int> numbers;
    std::set<std::string> subjects;
    int64_t end = msgbase::kFirstMessage;
    for (const int64_t position : positions) {
        msgbase::MSGHEADER header;
        ASSERT_EQ(msgbase::READHEADER(data, position, header), 0) << "entry at " << position;
        EXPECT_EQ(header.ENDMARK, "Pass.");
        int number = 0;
        std::from_chars(header.MSGNUM.data(), header.MSGNUM.data() + 7, number);
        numbers.insert(number);
        subjects.insert(header.SUBJECT);
        int node = -1, index = -1;
        ASSERT_EQ(std::sscanf(header.SUBJECT.c_str(), "N%d M%d", &node, &index), 2);
        std::string text;
        ASSERT_EQ(msgbase::READTEXT(data, position, header, text), 0);
        EXPECT_EQ(text, text_of(node, index)) << header.SUBJECT;
        end = std::max(end, position + static_cast<int64_t>(128 + text.size()));
    }
    EXPECT_EQ(subjects.size(), static_cast<size_t>(kNodes * kEach));
    EXPECT_EQ(numbers.size(), static_cast<size_t>(kNodes * kEach));
    EXPECT_EQ(*numbers.begin(), 1);
    EXPECT_EQ(*numbers.rbegin(), kNodes * kEach);
    int64_t length = 0;
    ASSERT_EQ(data.size(length), 0);
    EXPECT_EQ(length, end - 1) << "bytes in the data file that no entry accounts for";
    EXPECT_EQ(testing::read_file("MESSAGES.CNT"), std::to_string(kNodes * kEach) + "    ");
}

}  // namespace
}  // namespace parcelon
