// The caller's line on a plain socket: the bytes pass both ways as they are, with no telnet
// protocol. Boards that serve a socket door speak telnet (or ssh) with the caller themselves
// and hand the door a connection of their own that carries only the caller's data: a
// descriptor the door inherits (DOOR32.SYS comm type 2, or a "socket:FD" setting), or a port
// the board listens on and the door connects back to ("tcp:HOST:PORT").
//
// An Enter typed as CR NUL or CR LF still ends a line, as the door's input takes both. Hang-up:
// the end of the stream, ECONNRESET or EPIPE, and SIGHUP; writes never raise SIGPIPE.
#pragma once

#include <string>

#include "platform/line/byte_line.h"

namespace parcelon::platform {

// 0 when `fd` is an open, connected stream socket, else what it is not: EBADF (not open),
// ENOTSOCK, EPROTOTYPE (not a stream), ENOTCONN (not connected).
int check_stream_socket(int fd);

class SocketLine : public ByteLine {
  public:
    // How long connect_to() waits for the board to answer.
    static constexpr int kConnectWaitMs = 5'000;

    SocketLine() = default;
    ~SocketLine() override;

    // Takes over the connected socket `fd` the board left open; close() leaves it open.
    // Returns 0 or what check_stream_socket() gives.
    int open_socket(int fd);
    // Connects to `host` and `port` (a number or a service name) and uses that connection;
    // close() closes it. Returns 0, ECONNREFUSED, ETIMEDOUT (no answer within `wait_ms`),
    // EADDRNOTAVAIL (no such host or port), EINTR (a termination signal came meanwhile), or
    // another errno value.
    int connect_to(const std::string& host, const std::string& port, int wait_ms = kConnectWaitMs);
    void close() override;

  protected:
    ssize_t write_some(const char* bytes, size_t size) override;
    bool needs_non_blocking_flag() const override { return false; }

  private:
    void take(int fd);

    bool owned_ = false;
};

}  // namespace parcelon::platform
