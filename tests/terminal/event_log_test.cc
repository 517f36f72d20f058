/*
 * Checks the event log from the inside out: first how one value is written, then a whole line
 * built by log_event. The first test feeds single strings to log_value and compares the exact
 * text. The second sets the session's user and port and the fake clock, logs one event and
 * compares the full line, so field order and spacing count too.
 */
#include "terminal/event_log.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/fake_platform.h"

namespace parcelon {
namespace {

using testing::FakeDoor;

// An empty value, a space, an equals sign, a quote, a backslash or a control byte brings quotes.
// Each control byte becomes one question mark, so CR LF gives two; 0x80 to 0x9f count as control
// bytes, while 0xa0 passes.
TEST(EventLog, ValuesAreQuotedWhenTheyNeedItAndNeverCarryControlBytes) {
    struct Case {
        std::string value;
        std::string logged;
    } cases[] = {
        {"REPORT.ZIP", "REPORT.ZIP"},
        {"00:45:00", "00:45:00"},
        {"-5", "-5"},
        {"", "\"\""},
        {"JOHN DOE", "\"JOHN DOE\""},
        {"a=b", "\"a=b\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"line\r\nbreak", "\"line??break\""},
        {"\x1b[2Jclear", "\"?[2Jclear\""},
        {"bell\a del\x7f", "\"bell? del?\""},
        {"\x9b" "2J\x9d" "0;x\x07 \x80\x9f\xa0", "\"?2J?0;x? ??\xa0\""},  // C1 as well
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},  // letters of other scripts stay as they are
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.value));
        EXPECT_EQ(log_value(c.value), c.logged);
    }
}

TEST(EventLog, OneLineWithDateTimeNodeUserAndFields) {
    struct Case {
        const char* cmdline;
        std::string user;
        std::string port;
        std::string expected_head;  // after the process id
    } cases[] = {
        {"DORINFO1.DEF RBBS", "JOHN SMITH", "2", "port=2 user=\"JOHN SMITH\""},
        {"LOCAL", "SYSOP", "", "port=local user=SYSOP"},
        {"DORINFO1.DEF RBBS", "EVIL\r\nFAKE LINE", "1", "port=1 user=\"EVIL??FAKE LINE\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmdline);
        FakeDoor f(c.cmdline);
        f.door.SESSION.USERNAME = c.user;
        f.door.SESSION.PORTTEXT = c.port;
        // Month first here; the expected line has it as 2024-03-07.
        f.fake.clock.today = "03-07-2024";
        f.fake.clock.set_time("09:05:01");
        log_event(f.door, "posting", {{"number", "12"}, {"to", "MARY ANN"}});
        ASSERT_EQ(f.fake.log.lines.size(), 1u);
        EXPECT_EQ(f.fake.log.lines[0], "2024-03-07 09:05:01 pid=" + std::to_string(getpid()) + " " +
                                           c.expected_head +
                                           " event=posting number=12 to=\"MARY ANN\"");
    }
}

}  // namespace
}  // namespace parcelon
