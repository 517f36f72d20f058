#include "upload/postmsg.h"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "msgbase/msgbase.h"
#include "platform/fake_platform.h"
#include "upload/board_dir.h"

namespace parcelon {
namespace {

using testing::BoardDir;
using testing::FakeDoor;
using testing::posted_messages;
using testing::read_file;
using testing::write_file;

std::string padded(const std::string& text, size_t width) {
    return text + std::string(width - text.size(), ' ');
}

const std::string kEnd(1, msgbase::kLineEnd);

TEST(PostMsg, HeaderBytesOfABudgetPosting) {
    BoardDir dir;
    FakeDoor fd;
    fd.door.SESSION.USERNAME = "john smith";
    fd.fake.clock.today = "12-21-1993";
    fd.fake.clock.set_time("14:05:33");
    // The session starts at the posting's time; the fake door was made at 10:00 and would
    // otherwise be four hours past its allowance at the first prompt.
    fd.door.SESSION.STARTTIME = fd.fake.clock.time_of_day();
    write_file("budget.zip", "zip");
    fd.fake.caller_types("");
    const std::string text = std::string(10, 'x') + kEnd + std::string(20, 'y') + kEnd;

    bool posted = false;
    POSTMSG(fd.door, "jane doe", "Budget", "budget.zip", text, posted);

    const std::string expected = padded("1", 7) + "12-21-93" + "14:05" + padded("JANE DOE", 25) +
                                 padded("JOHN SMITH", 25) + padded("Budget", 25) +
                                 padded("BUDGET.ZIP", 12) + "01-18-1994  " + padded("2", 3) + "+" +
                                 "Pass.";
    ASSERT_EQ(expected.size(), 128u);
    const std::string data = read_file("MESSAGES.DAT");
    ASSERT_EQ(data.size(), 128u * 3);
    EXPECT_EQ(data.substr(128, 128), expected);
    EXPECT_EQ(data.substr(256), padded(text, 128));
    EXPECT_EQ(read_file("budget.zip"), "zip");

    const std::string shown = testing::strip_ansi(fd.fake.line.sent);
    EXPECT_EQ(shown, "\r\nSaving...\r\n \r\nPress < ENTER > to Continue.");
}

TEST(PostMsg, KillDateIs28DaysAheadAndDateIsShort) {
    struct Case {
        const char* today;
        const char* msgdate;
        const char* killdate;
    };
    for (const Case& c : {Case{"12-21-1993", "12-21-93", "01-18-1994  "},
                          Case{"02-01-2000", "02-01-00", "02-29-2000  "},
                          Case{"02-01-1999", "02-01-99", "03-01-1999  "}}) {
        SCOPED_TRACE(c.today);
        BoardDir dir;
        FakeDoor fd;
        fd.fake.clock.today = c.today;
        fd.fake.caller_types("");
        bool posted = false;
        POSTMSG(fd.door, "someone", "s", "f.txt", "", posted);
        const auto messages = posted_messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].header.MSGDATE, c.msgdate);
        EXPECT_EQ(messages[0].header.KILLDATE, c.killdate);
        EXPECT_EQ(messages[0].header.BLOCKS, "1  ");  // an empty text
        EXPECT_EQ(messages[0].text, "");
    }
}

// A posting the base cannot take (no message number left, or a disk that takes no more bytes,
// here the process's file size limit) is told in one line; the base stays as it was, and the
// uploaded file stays unposted, for its upload to delete (see the upload tests).
TEST(PostMsg, RefusedPostingLeavesBaseAsItWasAndTheFileUnposted) {
    struct Case {
        const char* why;
        bool counter_at_limit;
        bool file_size_limited;
        int code;
    };
    const Case cases[] = {
        {"no number left", true, false, msgbase::kBaseFull},
        {"disk full", false, true, EFBIG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        BoardDir dir;
        FakeDoor fd;
        write_file("first.zip", "1");
        fd.fake.caller_types("");
        bool first_posted = false;
        POSTMSG(fd.door, "jane doe", "one", "first.zip", "hello" + kEnd, first_posted);
        ASSERT_EQ(posted_messages().size(), 1u);
        EXPECT_TRUE(first_posted);

        if (c.counter_at_limit) {
            write_file("MESSAGES.CNT", "32767  ");  // the last number a message can carry
        }
        const std::string dat = read_file("MESSAGES.DAT");
        const std::string ndx = read_file("MESSAGES.NDX");
        const std::string cnt = read_file("MESSAGES.CNT");
        write_file("second.zip", "2");
        bool second_posted = false;
        fd.fake.line.sent.clear();
        fd.fake.caller_types("");

        struct rlimit saved;
        getrlimit(RLIMIT_FSIZE, &saved);
        auto old_handler = signal(SIGXFSZ, SIG_IGN);
        if (c.file_size_limited) {
            struct rlimit limit = saved;
            limit.rlim_cur = dat.size();  // the counter still fits, the new message does not
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        EXPECT_NO_THROW(
            POSTMSG(fd.door, "jane doe", "two", "second.zip", "again" + kEnd, second_posted));
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, old_handler);

        EXPECT_EQ(read_file("MESSAGES.DAT"), dat);
        EXPECT_EQ(read_file("MESSAGES.NDX"), ndx);
        EXPECT_EQ(read_file("MESSAGES.CNT"), cnt);
        EXPECT_FALSE(second_posted);
        EXPECT_EQ(read_file("second.zip"), "2");
        EXPECT_EQ(read_file("first.zip"), "1");
        const std::string shown = testing::strip_ansi(fd.fake.line.sent);
        EXPECT_EQ(shown, "\r\nSaving...\r\n \r\n" + msgbase::describe_error(c.code) +
                             "\r\n \r\nPress < ENTER > to Continue.");
    }
}

}  // namespace
}  // namespace parcelon
