// The door's platform on Linux: one of each adapter, wired together. Constructed once, in
// main; destroying it gives the sysop's terminal and the caller's line back as they were found.
//
// When a port's setting is "stdio" (see posix_line.h) the door's standard input and output
// belong to the caller, so the local screen runs headless and the local keyboard is off from
// the start, before the line is even opened.
#pragma once

#include "platform/clock/posix_clock.h"
#include "platform/clock/posix_waiter.h"
#include "platform/console/posix_console.h"
#include "platform/console/posix_keyboard.h"
#include "platform/files/posix_log_sink.h"
#include "platform/line/posix_line.h"
#include "platform/platform.h"
#include "platform/process/posix_process.h"

namespace parcelon::platform {

class PosixPlatform {
  public:
    PosixPlatform();
    ~PosixPlatform();
    PosixPlatform(const PosixPlatform&) = delete;
    PosixPlatform& operator=(const PosixPlatform&) = delete;

    Platform& platform() { return platform_; }
    bool caller_on_stdio() const { return caller_on_stdio_; }
    const PosixLogSink& log() const { return log_; }

  private:
    bool caller_on_stdio_;
    // Declaration order matters: the console ends curses before the keyboard puts the
    // terminal's own settings back.
    PosixLine line_;
    PosixKeyboard keyboard_;
    PosixConsole console_;
    PosixClock clock_;
    PosixChildRunner runner_;
    PosixWaiter waiter_;
    PosixLogSink log_;
    Platform platform_;
};

}  // namespace parcelon::platform
