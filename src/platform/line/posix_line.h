// The caller's line on Linux: opens the kind of line a port's setting or the drop file names,
// and is that line until it is opened again. The kind is chosen once, at open; every operation
// then goes to it (terminal_line.h, stdio_line.h, socket_line.h, telnet_line.h).
//
// What each port 1-4 is, the sysop's settings PARCELON_COM1 ... PARCELON_COM4, is given at
// construction:
//     a device path, e.g. /dev/ttyUSB0  a serial port or pseudo-terminal (TerminalLine); only a
//                                     terminal device is taken
//     stdio                           the door's own standard input and output (StdioLine),
//                                     the way Linux board packages hand a native door its
//                                     connection; the local screen then runs headless and the
//                                     local keyboard is off, since that terminal is the caller's
//     telnet:FD                       a connected socket the door inherited as descriptor FD,
//                                     spoken to with the telnet protocol (TelnetLine)
//     socket:FD                       the same, carrying the caller's bytes as they are
//                                     (SocketLine), for a board that speaks telnet itself
//     tcp:HOST:PORT                   a port the board listens on: the door connects to it
//                                     and uses the connection as a plain socket
// A board's descriptor (open_inherited(): DOOR32.SYS comm type 1 or 2) goes to the kind the
// door is told it is. Port 0 leaves the line closed.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/line/line.h"

namespace parcelon::platform {

// What a port's setting names.
struct LineSetting {
    enum class Kind { kDevice, kStdio, kTelnet, kSocket, kTcp };
    Kind kind = Kind::kDevice;
    std::string device;  // kDevice
    int fd = -1;         // kTelnet, kSocket; -1 when the value after the colon is no number
    std::string host;    // kTcp
    std::string port;    // kTcp; empty when the value has no host and port
};

// The settings of ports 1-4, in order.
using PortDevices = std::array<std::string, 4>;

class PosixLine : public Line {
  public:
    // `stall_seconds`: how long output may wait for a line that takes nothing (0: 60 s).
    explicit PosixLine(PortDevices devices = {}, int stall_seconds = 60);
    ~PosixLine() override;
    PosixLine(const PosixLine&) = delete;
    PosixLine& operator=(const PosixLine&) = delete;

    int open(int16_t port, int16_t irq, int16_t databits, int16_t parity, int32_t baud,
             int16_t flow) override;
    int open_inherited(Inherited kind, int fd, int16_t flow) override;
    std::string device_name(int16_t port) const override;
    void close() override { line_->close(); }
    void disconnect() override { line_->disconnect(); }
    bool is_open() const override { return line_->is_open(); }
    void flush() override { line_->flush(); }
    int data_waiting() override { return line_->data_waiting(); }
    int read_byte() override { return line_->read_byte(); }
    size_t receive(char* into, size_t room) override { return line_->receive(into, room); }
    void send(std::string_view text) override { line_->send(text); }
    bool output_pending() const override { return line_->output_pending(); }
    int output_fd() const override { return line_->output_fd(); }
    void continue_output() override { line_->continue_output(); }
    void set_transparent(bool on) override { line_->set_transparent(on); }
    bool carrier_lost() const override { return line_->carrier_lost(); }
    int wait_fd() const override { return line_->wait_fd(); }
    bool has_buffered() const override { return line_->has_buffered(); }
    std::string terminal_type() const override { return line_->terminal_type(); }
    bool caller_echoes() const override { return line_->caller_echoes(); }

    // Called after every successful open with the descriptor the line reads from, so that the
    // platform can keep the local keyboard and screen off a terminal that is the caller's.
    void on_open(std::function<void(int fd)> hook) { on_open_ = std::move(hook); }

    static LineSetting parse_setting(const std::string& setting);
    // True when any port's line is the door's standard input and output: the setting "stdio",
    // or a socket setting naming descriptor 0, 1 or 2. The local keyboard and screen then stay
    // off them from the start, or the keyboard would take the caller's bytes for the sysop's
    // keys.
    static bool stdio_configured(const PortDevices& devices);

  private:
    // Makes `line` the line when `error` is 0; gives `error`.
    int opened(std::unique_ptr<Line> line, int error);

    PortDevices devices_;
    int stall_seconds_;
    std::unique_ptr<Line> line_;
    std::function<void(int)> on_open_;
};

}  // namespace parcelon::platform
