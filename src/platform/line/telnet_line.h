// The caller's line as a telnet connection on a socket the board hands the door (a descriptor
// it inherits), spoken through libtelnet.
//
// open() checks that the descriptor is an open, connected stream socket, then offers WILL ECHO
// and WILL SGA, asks DO SGA, negotiates BINARY both ways (transfers need all eight bits) and
// asks DO TTYPE; NAWS is accepted when the caller offers it, every other option is refused.
// It waits up to a second for the terminal type, so that it is known when the door starts.
//
// What the Line gives and takes are data bytes only: every IAC sequence is taken off the input
// (IAC IAC is one data byte 255) and byte 255 goes out as IAC IAC, so a program that pumps bytes
// through receive() and send() sees the caller's bytes unchanged. While a direction is not in
// binary mode, a bare CR travels as CR NUL, as the telnet network terminal has it.
//
// Hang-up: the end of the stream, ECONNRESET or EPIPE, and SIGHUP. Writes never raise SIGPIPE.
// Output the socket does not take at once waits in the line and goes out as the socket takes
// it (continue_output(), as ByteLine does); output that has waited the stall time
// (set_stall_seconds(), default 60) without the socket taking a byte means the caller is
// gone. While transparent, send() waits for the socket, reading the caller's bytes meanwhile,
// so a client that is itself blocked on writing cannot lock both ends.
//
// The descriptor stays as it was found (blocking or not; reads and writes ask for non-blocking
// each time) and is not closed: the board gets its connection back when the door ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/line/line.h"
#include "platform/line/received_bytes.h"

struct telnet_t;
union telnet_event_t;

namespace parcelon::platform {

class TelnetLine : public Line {
  public:
    explicit TelnetLine(int socket_fd);
    ~TelnetLine() override;
    TelnetLine(const TelnetLine&) = delete;
    TelnetLine& operator=(const TelnetLine&) = delete;

    // How long output may wait for a socket that takes nothing before the caller is taken for
    // gone: the stall time, or 60 s where it is 0 (transfers that may stall without end).
    void set_stall_seconds(int seconds) { stall_ms_ = int64_t{seconds > 0 ? seconds : 60} * 1000; }

    // The port parameters mean nothing on a socket. Returns 0, or the errno value that says
    // what the descriptor is not: EBADF (not open), ENOTSOCK, EPROTOTYPE (not a stream),
    // ENOTCONN (not connected).
    int open(int16_t port, int16_t irq, int16_t databits, int16_t parity, int32_t baud,
             int16_t flow) override;
    void close() override;
    void disconnect() override;
    bool is_open() const override { return open_; }
    void flush() override;
    int data_waiting() override;
    int read_byte() override;
    size_t receive(char* into, size_t room) override;
    void send(std::string_view text) override;
    void set_transparent(bool on) override { transparent_ = on; }
    bool output_pending() const override;
    int output_fd() const override { return output_pending() ? fd_ : -1; }
    void continue_output() override;
    bool carrier_lost() const override { return lost_; }
    // The socket itself. A protocol program run on it directly meets the telnet protocol
    // unescaped; transfers belong on a relay that pumps receive() and send().
    int wait_fd() const override { return open_ && !lost_ ? fd_ : -1; }
    std::string terminal_type() const override { return terminal_type_; }
    bool caller_echoes() const override { return open_ && echo_refused_; }

    bool has_buffered() const override { return open_ && !received_.empty(); }

    // 0 when `fd` is an open, connected stream socket, else the errno value open() gives.
    static int check_socket(int fd);

  private:
    struct TelnetFree {
        void operator()(telnet_t* telnet) const;
    };

    static void on_event(telnet_t* telnet, telnet_event_t* event, void* self);
    void handle(const telnet_event_t& event);
    void take_data(const char* bytes, size_t size);
    void answered_terminal_type();
    void queue_output(const char* bytes, size_t size);
    // Reads what the socket holds now, through the protocol; latches a hang-up.
    void fill();
    // Writes the queued output. With `patience_ms` 0 only what the socket takes at once (and the
    // stall time is checked); else waits for the socket until it has gone that long without
    // taking a byte.
    void write_queued(int64_t patience_ms);
    // Waits (at most a second) for the caller's answer about the terminal type.
    void await_terminal_type();
    bool check_carrier();

    int fd_;
    bool open_ = false;
    bool lost_ = false;
    bool receiving_ = false;  // inside fill(): answers the caller provokes are capped
    bool caller_binary_ = false;
    bool door_binary_ = false;
    bool after_cr_ = false;
    bool echo_refused_ = false;  // the caller said DONT ECHO to the door's echo
    bool echo_agreed_ = false;   // the caller said DO ECHO
    bool terminal_type_settled_ = false;
    bool transparent_ = false;
    int64_t last_output_progress_ = 0;  // when the socket last took output, or output began
    unsigned hang_ups_at_open_ = 0;
    unsigned terminations_at_open_ = 0;
    int64_t stall_ms_ = 60'000;
    std::unique_ptr<telnet_t, TelnetFree> telnet_;
    std::string terminal_type_;
    ReceivedBytes received_;
    std::string queued_;
    size_t queued_head_ = 0;
};

}  // namespace parcelon::platform
