/*
 * Opens a stream socket as the caller's line, either one the board left open or one connected
 * here, and ends both through the same close(). Both ways in meet in take(), which starts the byte
 * handling of ByteLine with one descriptor for reading and writing. owned_ is set after take() and
 * decides whether close() also closes the descriptor. Connecting is done without blocking, so that
 * a deadline and termination signals can end the wait.
 */
#include "platform/line/socket_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/clock/posix_clock.h"
#include "platform/clock/posix_signals.h"

namespace parcelon::platform {

namespace {

// Connects `fd` (non-blocking) to `address`, waiting until `deadline_ms` on the monotonic
// clock. Returns 0 or an errno value.
int connect_until(int fd, const addrinfo& address, int64_t deadline_ms) {
    if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
        return 0;
    }
    // A non-blocking connect() that has merely begun reports EINPROGRESS; any other error is final
    // for this address.
    if (errno != EINPROGRESS) {
        return errno;
    }
    // The count is noted before waiting, so only a termination signal that arrives during the wait
    // ends it, not one counted earlier.
    const unsigned terminations = termination_signals();
    for (;;) {
        // Worked out afresh on each pass, so wake-ups by other signals cannot stretch the wait
        // beyond the deadline.
        const int64_t left = deadline_ms - monotonic_ms();
        if (left <= 0) {
            return ETIMEDOUT;
        }
        // The second entry lets a signal end poll() early; it is left out of the count when there
        // is no wake descriptor.
        pollfd ready[2] = {{fd, POLLOUT, 0}, {signal_wake_fd(), POLLIN, 0}};
        const int count = poll(ready, ready[1].fd >= 0 ? 2 : 1, static_cast<int>(left));
        drain_signal_wake_fd();
        if (termination_signals() != terminations) {
            return EINTR;
        }
        if (count > 0 && ready[0].revents != 0) {
            // Being ready only says that the attempt has ended. SO_ERROR tells how: 0 when
            // connected, otherwise the reason it failed.
            int error = 0;
            socklen_t length = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                return errno;
            }
            return error;
        }
    }
}

}  // namespace

int check_stream_socket(int fd) {
    if (fd < 0) {
        return EBADF;
    }
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) {
        return errno;  // EBADF, ENOTSOCK
    }
    if (type != SOCK_STREAM) {
        return EPROTOTYPE;
    }
    sockaddr_storage peer{};
    socklen_t peer_length = sizeof peer;
    // Fails for a socket with no peer, such as a listening one, which passes the type check above.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) {
        return errno;  // ENOTCONN
    }
    return 0;
}

SocketLine::~SocketLine() {
    close();
}

void SocketLine::take(int fd) {
    // Keys, echoes and a protocol's short blocks and acknowledgements go out at once rather
    // than wait behind an unacknowledged segment. A socket that is no TCP refuses; no fault.
    const int no_delay = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
    start(fd, fd);
}

int SocketLine::open_socket(int fd) {
    // Comes before owned_ changes, since close() needs the value that belongs to the earlier
    // descriptor.
    close();
    if (const int error = check_stream_socket(fd); error != 0) {
        return error;
    }
    take(fd);
    owned_ = false;
    return 0;
}

int SocketLine::connect_to(const std::string& host, const std::string& port, int wait_ms) {
    close();
    install_signal_handlers();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
        return EADDRNOTAVAIL;
    }
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, freeaddrinfo);
    // One deadline serves all addresses: if the first uses 4 of 5 seconds before it fails, the
    // next has 1 second left.
    const int64_t deadline = monotonic_ms() + wait_ms;
    int error = ECONNREFUSED;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        const int fd = socket(address->ai_family,
                              address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                              address->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        error = connect_until(fd, *address, deadline);
        if (error == 0) {
            // The flag was needed only for the timed connect; write_some() asks for non-blocking
            // behaviour call by call.
            const int flags = fcntl(fd, F_GETFL);
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            take(fd);
            owned_ = true;
            return 0;
        }
        ::close(fd);
        // With the time used up or a termination asked for, trying further addresses is pointless;
        // other errors move on to the next one.
        if (error == ETIMEDOUT || error == EINTR) {
            break;
        }
    }
    return error;
}

void SocketLine::close() {
    if (!is_open()) {
        return;
    }
    // Fetched before finish(), so that closing it does not depend on what finish() leaves of the
    // line's state.
    const int fd = read_fd();
    finish();
    if (owned_) {
        ::close(fd);
    }
    owned_ = false;
}

ssize_t SocketLine::write_some(const char* bytes, size_t size) {
    // MSG_DONTWAIT affects this call alone, so the file status flags, which a board may share
    // through an inherited socket, stay untouched. MSG_NOSIGNAL turns a broken connection into
    // EPIPE instead of SIGPIPE.
    return ::send(write_fd(), bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace parcelon::platform
