// The caller's line on a terminal device: a serial port or a pseudo-terminal, opened by its
// path (a port's device setting) or inherited as a descriptor the board left open (DOOR32.SYS
// comm type 1).
//
// Only a terminal device is taken: a path that names anything else (a regular file, a
// directory, a pipe, /dev/null) is refused with ENOTTY before it is opened for writing, so a
// mistyped setting can never have the caller's screens written over a file.
//
// The terminal is put in raw mode with the requested flow control (TerminalMode); with speed 0
// its speed and line format stay as the board left them. The settings found come back at
// close. Carrier loss adds the DCD line to what every ByteLine watches, where the device
// reports modem lines and DCD was up at open (a cable without DCD must not look like an
// instant hang-up).
#pragma once

#include <cstdint>
#include <string>

#include "platform/line/byte_line.h"
#include "platform/line/terminal_mode.h"

namespace parcelon::platform {

class TerminalLine : public ByteLine {
  public:
    TerminalLine() = default;
    ~TerminalLine() override;

    // Opens the terminal device at `path`; close() closes it. Returns 0 or an errno value.
    int open_device(const std::string& path, int16_t databits, int16_t parity, int32_t baud,
                    int16_t flow);
    // Takes over terminal descriptor `fd` with flow control `flow` at the speed it has; close()
    // leaves it open. Returns 0, EBADF (not open) or ENOTTY (no terminal).
    int open_descriptor(int fd, int16_t flow);
    void close() override;
    // Drops what the terminal has received, in the kernel as well.
    void flush() override;

  protected:
    // DTR low for half a second (far longer than a modem's least), then high again; a
    // pseudo-terminal has no modem lines, and nothing happens.
    void hang_up_modem() override;
    bool modem_carrier_gone() override;
    void keep_flow_control(bool on) override { mode_.set_transparent(!on); }

  private:
    int take(int fd, int16_t databits, int16_t parity, int32_t baud, int16_t flow);

    TerminalMode mode_;
    bool owned_ = false;  // the descriptor was opened here, and is closed here
    bool watch_dcd_ = false;
};

}  // namespace parcelon::platform
