#include "platform/process/background.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <utility>

namespace parcelon::platform {

Background::~Background() {
    wait();
}

bool Background::start(std::function<void()> work) {
    wait();
    // The thread takes the mask it is started with: every signal blocked, so that they all
    // reach the door's own thread and its handlers.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    bool started = true;
    try {
        thread_ = std::thread(work);
    } catch (const std::system_error&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

void Background::wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace parcelon::platform
