// The caller's serial line on Linux.
//
// Installation settings (environment variables):
//   PARCELON_COM1 ... PARCELON_COM4   the device of port 1-4, e.g. /dev/ttyUSB0; unset or empty
//                                     means /dev/ttyS0 ... /dev/ttyS3.
//                                     The value "stdio" means the caller's line is the door's
//                                     own standard input (read) and standard output (write),
//                                     the way Linux board packages hand a native door its
//                                     connection (usually a pseudo-terminal they made). The
//                                     local screen then runs headless and the local keyboard is
//                                     off, since that terminal is the caller's.
//                                     The value "telnet:FD" means the caller's line is a
//                                     connected socket the door inherited as descriptor FD,
//                                     spoken to with the telnet protocol (see telnet_line.h).
// A device setting must name a terminal device (a serial port, a pseudo-terminal): anything
// else (a regular file, a directory, a pipe, /dev/null) is refused with ENOTTY before it is
// opened for writing, so a mistyped setting can never have the caller's screens written over
// a file. Port 0 leaves the line closed.
//
// open_inherited() takes a descriptor the board left open: a terminal device (DOOR32.SYS comm
// type 1), given back at close still open, or a telnet socket (comm type 2), which the line then
// speaks telnet on as with "telnet:FD". The interrupt line has no meaning on Linux: it is
// accepted and ignored.
//
// A terminal device is put in raw mode (no echo, no line editing, no output processing, 8-bit
// clean) and gets the requested flow control; with speed 0 its speed and line format (data
// bits, parity, stop bits) stay as the board left them. The settings found at open come back
// at close.
//
// Carrier loss: the DCD line, watched only where the device reports modem lines and DCD was up
// at open (a cable without DCD must not look like an instant hang-up); on a pseudo-terminal,
// socket or pipe the other side closing (end of file, EIO, EPIPE, POLLHUP); and SIGHUP.
//
// The descriptor stays in blocking mode, as the board handed it over; reads look with poll()
// first, and send() switches to non-blocking writes only while it runs (or, for a transfer the
// door relays, for the whole of it: set_transparent).
//
// Received bytes wait in the line's own buffer, at most 64 KiB of them; what arrives beyond
// that before the door reads is dropped, as a serial port drops what overruns its buffer.
// While send() waits for flow control it goes on taking bytes in, so that an XON following a
// flood of other bytes reaches the terminal and lets the output go on.
#pragma once

#include <termios.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/line/line.h"
#include "platform/line/telnet_line.h"

namespace parcelon::platform {

class PosixLine : public Line {
  public:
    PosixLine() = default;
    ~PosixLine() override;
    PosixLine(const PosixLine&) = delete;
    PosixLine& operator=(const PosixLine&) = delete;

    int open(int16_t port, int16_t irq, int16_t databits, int16_t parity, int32_t baud,
             int16_t flow) override;
    int open_inherited(Inherited kind, int fd, int16_t flow) override;
    std::string device_name(int16_t port) const override;
    void close() override;
    bool is_open() const override { return telnet_ ? telnet_->is_open() : open_; }
    void flush() override;
    int data_waiting() override;
    int read_byte() override;
    // What one read of the device brought in, at most `room` of it, in one copy.
    size_t receive(char* into, size_t room) override;
    void send(std::string_view text) override;
    // Switches the terminal's XON/XOFF handling off and on again; sockets and pipes have none.
    void set_transparent(bool on) override;
    bool carrier_lost() const override { return telnet_ ? telnet_->carrier_lost() : lost_; }
    int wait_fd() const override;
    std::string terminal_type() const override;
    bool caller_echoes() const override { return telnet_ && telnet_->caller_echoes(); }

    // True while bytes already read from the device wait in the line's own buffer.
    bool has_buffered() const;
    // True when the line is open on the door's standard input and output.
    bool stdio_mode() const { return open_ && stdio_; }

    // The device setting of port 1-4: the value of PARCELON_COMn or its default.
    static std::string device_setting(int port);
    // The descriptor a "telnet:FD" setting names (-1 when FD is not a number), or nothing for
    // any other setting.
    static std::optional<int> telnet_descriptor(const std::string& setting);
    // True when any port's line is the door's standard input and output: the setting "stdio",
    // or "telnet:FD" naming descriptor 0, 1 or 2. The local keyboard and screen then stay off
    // them, or the keyboard would take the caller's bytes for the sysop's keys.
    static bool stdio_configured();

    // The settings open() gives a terminal found with `found`: raw mode, the requested flow
    // control, and with a speed other than 0 that speed (when Linux knows it), the data bits
    // (5-8, others 8) and the parity (0 none, 1 odd, 2 even, 3 mark, 4 space, others none).
    static termios line_settings(const termios& found, int16_t databits, int16_t parity,
                                 int32_t baud, int16_t flow);

  private:
    // Saved and raw settings of one terminal descriptor.
    struct TerminalState {
        int fd = -1;
        bool saved = false;
        termios original{};
        // The settings in use before set_transparent(true), while it is on.
        bool transparent = false;
        termios before_transparent{};
    };

    int configure(TerminalState& state, int16_t databits, int16_t parity, int32_t baud,
                  int16_t flow);
    void restore(TerminalState& state, bool drain);
    // Carrier watch and signal counts from the moment the line is open.
    void start_watching();
    static void make_transparent(TerminalState& state, bool on);
    // Reads whatever the descriptor holds without blocking; latches a carrier loss on hang-up.
    void fill();
    // True (and latched) when the carrier is found gone by DCD or a hang-up signal.
    bool check_carrier();

    bool open_ = false;
    bool stdio_ = false;
    bool owned_ = false;  // the descriptor was opened here, and is closed here
    bool transparent_ = false;
    int flags_before_transparent_ = -1;  // of the write descriptor, while transparent
    bool lost_ = false;
    bool watch_dcd_ = false;
    unsigned hang_ups_at_open_ = 0;
    unsigned terminations_at_open_ = 0;
    int read_fd_ = -1;
    int write_fd_ = -1;
    TerminalState read_state_;
    TerminalState write_state_;  // only when standard output is another terminal
    std::string buffer_;
    size_t head_ = 0;
    // The line while the port is a telnet socket; every operation goes to it.
    std::unique_ptr<TelnetLine> telnet_;
};

}  // namespace parcelon::platform
