// The door's platform on Linux: one of each adapter, wired together. Constructed once, in
// main; destroying it gives the sysop's terminal and the caller's line back as they were found.
//
// The local keyboard is standard input and the local screen standard output only while they
// are terminals and not the caller's line. When a port's setting is "stdio" (see posix_line.h)
// they belong to the caller from the start, before the line is even opened; and once a line is
// open that is the same file as either of them (the same socket or terminal handed to the door
// under a higher number too, as some boards do), the keyboard and the screen leave it: the
// caller's bytes are no sysop's keys, and the sysop's screen no caller's.
#pragma once

#include "platform/clock/posix_clock.h"
#include "platform/clock/posix_waiter.h"
#include "platform/console/posix_console.h"
#include "platform/console/posix_keyboard.h"
#include "platform/files/posix_directory_watch.h"
#include "platform/files/posix_log_sink.h"
#include "platform/line/posix_line.h"
#include "platform/platform.h"
#include "platform/process/posix_process.h"

namespace parcelon::platform {

// What the sysop set that the platform itself needs, as plain values.
struct PlatformOptions {
    PortDevices port_devices;  // the caller's line for ports 1-4
    int stall_seconds;         // how long output may wait for a caller's connection
    std::string log;           // the log: a path, "-" for standard error, or "off"
};

class PosixPlatform {
  public:
    explicit PosixPlatform(const PlatformOptions& options);
    ~PosixPlatform();
    PosixPlatform(const PosixPlatform&) = delete;
    PosixPlatform& operator=(const PosixPlatform&) = delete;

    Platform& platform() { return platform_; }
    // True when the door's standard streams (error as well) are, or may be, the caller's.
    bool caller_on_stdio() const { return caller_on_stdio_; }
    const PosixLogSink& log() const { return log_; }

  private:
    // Keeps the keyboard and the screen off a line opened on descriptor `fd`.
    void line_opened(int fd);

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
    PosixDirectoryWatch watch_;
    Platform platform_;
};

}  // namespace parcelon::platform
