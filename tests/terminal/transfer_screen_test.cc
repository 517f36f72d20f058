// The local screen while a protocol program runs: its standard error in window 1, made
// harmless, and its progress on the status bar.
#include "terminal/transfer_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_platform.h"

namespace parcelon {
namespace {

using testing::FakeDoor;

TEST(TransferScreen, StandardErrorShowsAsLinesWithControlBytesReplaced) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::string shown;  // window 1's text afterwards
    };
    // Of these 300 characters 158 are kept: a full row of 80, then 78 on the next.
    const std::string long_line(300, 'x');
    // A CR lets the text after it replace the line, but a CR right before LF keeps it, even when
    // the two come in separate chunks. Each control byte, the DEL and the 0x9B become one '?'
    // apiece, while the printable rest of an escape sequence stays: ESC ]0;title BEL shows as
    // ?]0;title?.
    const Case cases[] = {
        {"OneLine", {"Sending: A.ZIP\n"}, "Sending: A.ZIP"},
        {"RedrawnProgressLeavesItsLastState",
         {"Bytes Sent:   1024\rBytes Sent:   2048\r\n"},
         "Bytes Sent:   2048"},
        {"SplitAcrossReads", {"Send", "ing: A", ".ZIP\r", "\n"}, "Sending: A.ZIP"},
        {"EscapeSequencesAndC1",
         {"\x1b]0;title\x07name\x9b"
          "2J\x7f\x01\n"},
         "?]0;title?name?2J??"},
        {"EightBitTextAboveC1Stays", {"Caf\xa0 \xe3\xff\n"}, "Caf\xa0 \xe3\xff"},
        {"EmptyLinesTakeNoRow", {"\n\r\n\nend\n"}, "end"},
        {"UnfinishedLastLineShowsAtTheEnd", {"rz: 1 file\nno newline"}, "rz: 1 file\nno newline"},
        {"LongLineIsCut", {long_line + "\n"}, std::string(80, 'x') + "\n" + std::string(78, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDoor fake;
        TransferScreen screen(fake.door.SESSION, fake.door.local, fake.fake.clock,
                              fake.fake.console);
        for (const std::string& chunk : c.chunks) {
            screen.error_output(chunk);
        }
        // Called before the comparison because output may stop without an LF: "no newline" must
        // still get its row.
        screen.finish();
        EXPECT_EQ(fake.screen_text(), c.shown);
        // The caller sees none of it.
        EXPECT_EQ(fake.fake.line.sent, "");
    }
}

// The rate is the bytes of both directions over the elapsed milliseconds: (20971520 + 4096) / 2 s
// = 10487808, and (100 + 2300) / 0.5 s = 4800. With no time elapsed it is 0, so that case must not
// divide.
TEST(TransferScreen, FrameRowShowsBothDirectionsAndTheRate) {
    struct Case {
        platform::RelayCounts counts;
        std::string fields;
    };
    const Case cases[] = {
        {{0, 0, 0}, "\xc3\xc4\xc4[ Sent 0 ]\xc4\xc4\xc4[ Received 0 ]\xc4\xc4\xc4[ 0 cps ]"},
        {{20'971'520, 4'096, 2'000},
         "\xc3\xc4\xc4[ Sent 20971520 ]\xc4\xc4\xc4[ Received 4096 ]\xc4\xc4\xc4[ 10487808 cps ]"},
        {{100, 2'300, 500},
         "\xc3\xc4\xc4[ Sent 100 ]\xc4\xc4\xc4[ Received 2300 ]\xc4\xc4\xc4[ 4800 cps ]"},
    };
    for (const Case& c : cases) {
        const std::string frame = transfer_frame(c.counts);
        // Ends the test on a row of the wrong length, since the substr and back calls below count
        // on all 80 characters.
        ASSERT_EQ(frame.size(), 80u);
        EXPECT_EQ(frame.substr(0, c.fields.size()), c.fields);
        EXPECT_EQ(frame.substr(c.fields.size(), 79 - c.fields.size()),
                  std::string(79 - c.fields.size(), '\xc4'));
        EXPECT_EQ(frame.back(), '\xb4');
    }
}

// The frame row carries the progress while the elapsed time on the row below keeps counting,
// and each report reaches the sysop's terminal.
TEST(TransferScreen, ProgressKeepsTheClockGoingAndIsPresented) {
    FakeDoor fake;
    TransferScreen screen(fake.door.SESSION, fake.door.local, fake.fake.clock, fake.fake.console);
    fake.fake.clock.advance(65);
    // Taken after construction, so that only what progress presents is counted.
    const int presents = fake.fake.console.presents;

    screen.progress({1'024, 12, 1'000});

    EXPECT_EQ(fake.screen_row(24), transfer_frame({1'024, 12, 1'000}));
    // The clock moved 65 seconds and only progress has run since, so that call itself must redraw
    // the time.
    EXPECT_EQ(fake.screen_row(25).substr(3, 8), "00:01:05");
    EXPECT_EQ(fake.fake.console.presents, presents + 1);
}

}  // namespace
}  // namespace parcelon
