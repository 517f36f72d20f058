#include "platform/clock/posix_clock.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/clock/posix_signals.h"
#include "platform/pty_pair.h"

namespace parcelon::platform {
namespace {

using testing::now_ms;
using testing::pause_ms;
using testing::ScopedEnv;

int field(const std::string& text, size_t at) {
    return std::atoi(text.substr(at, 2).c_str());
}

bool digits_at(const std::string& text, std::initializer_list<size_t> positions) {
    for (size_t at : positions) {
        if (text[at] < '0' || text[at] > '9') {
            return false;
        }
    }
    return true;
}

TEST(PosixClock, TextsAreLocalTimeInTheirFixedForms) {
    // Zones without summer time, fourteen hours apart in the UTC offset.
    struct Zone {
        const char* tz;
        int offset_hours;
    };
    for (Zone zone : {Zone{"UTC0", 0}, Zone{"PLUS-14", 14}, Zone{"MINUS+5", -5}}) {
        SCOPED_TRACE(zone.tz);
        ScopedEnv tz("TZ", zone.tz);
        tzset();
        PosixClock clock;
        std::string time;
        std::string date;
        timespec utc{};
        // Retry when the second changed between the readings.
        for (int attempt = 0; attempt < 3; ++attempt) {
            clock_gettime(CLOCK_REALTIME, &utc);
            time = clock.time_of_day();
            date = clock.date();
            timespec again{};
            clock_gettime(CLOCK_REALTIME, &again);
            if (again.tv_sec == utc.tv_sec) {
                break;
            }
        }
        ASSERT_EQ(time.size(), 8u) << time;
        EXPECT_TRUE(digits_at(time, {0, 1, 3, 4, 6, 7})) << time;
        EXPECT_EQ(time[2], ':');
        EXPECT_EQ(time[5], ':');
        ASSERT_EQ(date.size(), 10u) << date;
        EXPECT_TRUE(digits_at(date, {0, 1, 3, 4, 6, 7, 8, 9})) << date;
        EXPECT_EQ(date[2], '-');
        EXPECT_EQ(date[5], '-');

        time_t shifted = utc.tv_sec + zone.offset_hours * 3600;
        tm expected{};
        gmtime_r(&shifted, &expected);
        EXPECT_EQ(field(time, 0), expected.tm_hour);
        EXPECT_EQ(field(time, 3), expected.tm_min);
        EXPECT_EQ(field(time, 6), expected.tm_sec);
        EXPECT_EQ(field(date, 0), expected.tm_mon + 1);
        EXPECT_EQ(field(date, 3), expected.tm_mday);
        EXPECT_EQ(std::atoi(date.substr(6).c_str()), expected.tm_year + 1900);
    }
    tzset();
}

TEST(PosixClock, PauseLastsThroughOtherSignalsButEndsOnATerminationRequest) {
    ASSERT_EQ(install_signal_handlers(), 0);
    struct Case {
        int signal;
        int seconds;
        int64_t at_least_ms, below_ms;
    };
    const Case cases[] = {
        {0, 1, 990, 1300},       {SIGWINCH, 1, 990, 1300}, {SIGHUP, 1, 990, 1300},
        {SIGTERM, 5, 150, 1000}, {SIGINT, 5, 150, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        PosixClock clock;
        std::thread sender([&] {
            pause_ms(200);
            if (c.signal != 0) {
                kill(getpid(), c.signal);
            }
        });
        int64_t start = now_ms();
        clock.sleep_seconds(c.seconds);
        int64_t took = now_ms() - start;
        sender.join();
        EXPECT_GE(took, c.at_least_ms);
        EXPECT_LT(took, c.below_ms);
    }
    PosixClock clock;
    int64_t start = now_ms();
    clock.sleep_seconds(0);
    clock.sleep_seconds(-3);
    EXPECT_LT(now_ms() - start, 10);
}

TEST(PosixClock, TerminationRequestBeforeThePauseCutsItShort) {
    ASSERT_EQ(install_signal_handlers(), 0);
    PosixClock clock;
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    int64_t start = now_ms();
    clock.sleep_seconds(5);
    EXPECT_LT(now_ms() - start, 500);
}

}  // namespace
}  // namespace parcelon::platform
