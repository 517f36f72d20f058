#include "platform/process/background.h"

#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>

namespace parcelon::platform {
namespace {

// The work runs while the caller goes on, is done once wait() returns, and has every signal
// blocked, so that they reach the door's own thread; the caller's own mask is as it was.
TEST(Background, WorkRunsWithSignalsBlockedAndIsDoneAfterWait) {
    std::atomic<bool> release{false};
    bool done = false;
    bool term_blocked = false;
    bool hup_blocked = false;
    Background background;
    ASSERT_TRUE(background.start([&] {
        while (!release) {
        }
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        term_blocked = sigismember(&mask, SIGTERM) == 1;
        hup_blocked = sigismember(&mask, SIGHUP) == 1;
        done = true;
    }));
    sigset_t mine;
    pthread_sigmask(SIG_BLOCK, nullptr, &mine);
    EXPECT_EQ(sigismember(&mine, SIGTERM), 0);
    release = true;
    background.wait();
    EXPECT_TRUE(done);
    EXPECT_TRUE(term_blocked);
    EXPECT_TRUE(hup_blocked);
}

}  // namespace
}  // namespace parcelon::platform
