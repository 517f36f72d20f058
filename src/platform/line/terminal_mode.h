// The settings of one terminal descriptor while it is the caller's line: raw mode and the flow
// control the line asks for on the way in, the settings found given back on the way out, and
// XON/XOFF handling switched off for the length of a transfer.
#pragma once

#include <termios.h>

#include <cstdint>

namespace parcelon::platform {

// The bytes terminal `fd` has queued for output and not sent yet; 0 when it cannot say.
int queued_output(int fd);
// Waits `ms` milliseconds, for queued output to go out or a modem line to settle.
void nap(int ms);

class TerminalMode {
  public:
    // Saves the settings of terminal `fd` and puts it in the mode line_settings() describes.
    // Returns 0 or an errno value (the terminal is then left as it was).
    int take(int fd, int16_t databits, int16_t parity, int32_t baud, int16_t flow);
    // Gives the saved settings back; with `drain`, first lets queued output go out for as long
    // as the terminal keeps taking it. Safe to call twice.
    void give_back(bool drain);
    // Off puts back the settings in use before it was switched on.
    void set_transparent(bool on);
    bool taken() const { return saved_; }
    int fd() const { return fd_; }

    // The settings take() gives a terminal found with `found`: raw mode (no echo, no line
    // editing, no output processing, 8-bit clean), the requested flow control (0 none,
    // 1 XON/XOFF, 2 RTS/CTS, 3 both), and with a speed other than 0 that speed (when Linux
    // knows it), the data bits (5-8, others 8) and the parity (0 none, 1 odd, 2 even, 3 mark,
    // 4 space, others none). Speed 0 leaves speed and line format as the board left them.
    static termios line_settings(const termios& found, int16_t databits, int16_t parity,
                                 int32_t baud, int16_t flow);

  private:
    int fd_ = -1;
    bool saved_ = false;
    termios original_{};
    bool transparent_ = false;
    termios before_transparent_{};
};

}  // namespace parcelon::platform
