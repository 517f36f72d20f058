// The caller's line on the door's own standard input (read) and standard output (write), the
// way Linux board packages hand a native door its connection: usually a pseudo-terminal they
// made, sometimes a pipe or a socket pair. Whichever of the two is a terminal is put in raw
// mode with the requested flow control, and gets its settings back at close (one terminal on
// both is set up once). Neither descriptor is ever closed.
#pragma once

#include <cstdint>

#include "platform/line/byte_line.h"
#include "platform/line/terminal_mode.h"

namespace parcelon::platform {

class StdioLine : public ByteLine {
  public:
    StdioLine() = default;
    ~StdioLine() override;

    // Returns 0; a terminal that refuses its settings is used as it is.
    int open_stdio(int16_t databits, int16_t parity, int32_t baud, int16_t flow);
    void close() override;
    // Drops what has been received, in the kernel as well when the input is a terminal.
    void flush() override;

  protected:
    void keep_flow_control(bool on) override;

  private:
    TerminalMode input_mode_;
    TerminalMode output_mode_;  // only when standard output is another terminal
};

}  // namespace parcelon::platform
