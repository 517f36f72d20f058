/*
 * Turns signals into counts that ordinary code can poll, and into a byte in a pipe that ends a
 * poll() on its read end. The handler does no more than that; acting on a signal is left to the
 * readers, which compare counts. As the byte stays in the pipe until drained, a signal that
 * arrives just before the wait begins still wakes it.
 */
#include "platform/clock/posix_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace parcelon::platform {

namespace {

// An atomic built on a lock could deadlock if the handler interrupted the thread holding that
// lock.
static_assert(std::atomic<unsigned>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

std::atomic<unsigned> g_hang_ups{0};
std::atomic<unsigned> g_terminations{0};
std::atomic<unsigned> g_interrupts{0};
std::atomic<unsigned> g_resizes{0};
std::atomic<int> g_wake_read{-1};
std::atomic<int> g_wake_write{-1};
bool g_installed = false;

// Async-signal-safe: lock-free atomics and write(2) only; errno is preserved for the code the
// signal interrupted.
void on_signal(int sig) {
    int saved_errno = errno;
    switch (sig) {
        case SIGHUP:
            g_hang_ups.fetch_add(1);
            break;
        case SIGINT:
            // Counted twice on purpose: readers of terminations see Ctrl-C as a request to end,
            // and interrupt_signals() can still tell it apart.
            g_interrupts.fetch_add(1);
            g_terminations.fetch_add(1);
            break;
        case SIGTERM:
            g_terminations.fetch_add(1);
            break;
        case SIGWINCH:
            g_resizes.fetch_add(1);
            break;
        default:
            break;
    }
    int fd = g_wake_write.load();
    if (fd >= 0) {
        char byte = 1;
        // A full pipe already wakes the wait; a lost byte does not matter.
        ssize_t ignored = write(fd, &byte, 1);
        (void)ignored;
    }
    errno = saved_errno;
}

}  // namespace

int install_signal_handlers() {
    if (g_installed) {
        return 0;
    }
    int fds[2];
    // Non-blocking on both ends: the handler never hangs on a full pipe, and draining stops at an
    // empty one. Close-on-exec keeps the descriptors out of programs the process starts.
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        return errno;
    }
    // Stored before the handlers are installed, so that the first signal already finds the pipe.
    g_wake_read.store(fds[0]);
    g_wake_write.store(fds[1]);

    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // Restarting keeps the file routines of the dialogues free of EINTR; poll() and
    // nanosleep() are interrupted all the same.
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGWINCH}) {
        if (sigaction(sig, &action, nullptr) != 0) {
            return errno;
        }
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int sig : {SIGPIPE, SIGXFSZ}) {
        if (sigaction(sig, &ignore, nullptr) != 0) {
            return errno;
        }
    }
    g_installed = true;
    return 0;
}

int signal_wake_fd() {
    return g_wake_read.load();
}

void drain_signal_wake_fd() {
    int fd = g_wake_read.load();
    if (fd < 0) {
        return;
    }
    char buffer[64];
    // Reads until the pipe is empty, when read() fails instead of blocking; many signals may have
    // left a byte each.
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

// The counts are never reset, so several readers can each compare with a starting value of their
// own.
unsigned hang_up_signals() {
    return g_hang_ups.load();
}
unsigned termination_signals() {
    return g_terminations.load();
}
unsigned interrupt_signals() {
    return g_interrupts.load();
}
unsigned resize_signals() {
    return g_resizes.load();
}

}  // namespace parcelon::platform
