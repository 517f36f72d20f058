// A connected pair of stream sockets for the tests of the telnet line and the door on a
// telnet connection: the door's end and the end where the test plays the caller's client.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace parcelon::testing {

inline int close_fd(int& fd) {
    int result = fd >= 0 ? ::close(fd) : 0;
    fd = -1;
    return result;
}

// A socket pair, or a TCP connection over 127.0.0.1.
class SocketPair {
  public:
    SocketPair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            door_ = fds[0];
            client_ = fds[1];
        }
    }
    // A TCP connection over 127.0.0.1.
    static SocketPair tcp() {
        SocketPair pair(0);
        int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            pair.client_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (connect(pair.client_, reinterpret_cast<sockaddr*>(&address), length) == 0) {
                pair.door_ = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            }
        }
        close_fd(listener);
        return pair;
    }
    SocketPair(SocketPair&& other) noexcept : door_(other.door_), client_(other.client_) {
        other.door_ = other.client_ = -1;
    }
    ~SocketPair() {
        close_fd(door_);
        close_fd(client_);
    }

    bool ok() const { return door_ >= 0 && client_ >= 0; }
    int door() const { return door_; }
    int client() const { return client_; }
    void client_writes(std::string_view bytes) const {
        ASSERT_EQ(::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // What reaches the client until `count` bytes came or nothing more came for `quiet_ms`.
    std::string client_reads(size_t count = SIZE_MAX, int quiet_ms = 300) const {
        std::string text;
        while (text.size() < count) {
            pollfd ready{client_, POLLIN, 0};
            if (poll(&ready, 1, quiet_ms) <= 0) {
                break;
            }
            char bytes[65536];
            ssize_t got = ::recv(client_, bytes, sizeof bytes, 0);
            if (got <= 0) {
                break;
            }
            text.append(bytes, static_cast<size_t>(got));
        }
        return text;
    }
    void client_hangs_up() { close_fd(client_); }
    // The client goes with its receive queue unread, so the door's end gets a reset.
    void client_resets() {
        linger abort{1, 0};
        setsockopt(client_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close_fd(client_);
    }

  private:
    explicit SocketPair(int) {}
    int door_ = -1;
    int client_ = -1;
};

// One end of a socket pair at descriptor `fd` for as long as it lives, as a board leaves the
// caller's connection there for the door.
class SocketAt {
  public:
    explicit SocketAt(int fd) : fd_(fd) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            dup2(fds[0], fd_);
            ::close(fds[0]);
            peer_ = fds[1];
        }
    }
    ~SocketAt() {
        ::close(fd_);
        close_fd(peer_);
    }
    SocketAt(const SocketAt&) = delete;
    SocketAt& operator=(const SocketAt&) = delete;

  private:
    int fd_;
    int peer_ = -1;
};

}  // namespace parcelon::testing
