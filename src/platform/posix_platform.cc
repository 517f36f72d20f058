#include "platform/posix_platform.h"

#include <sys/stat.h>

#include "platform/clock/posix_signals.h"

namespace parcelon::platform {

namespace {

bool signals_ready(const PortDevices& devices) {
    install_signal_handlers();
    return PosixLine::stdio_configured(devices);
}

// True when descriptors `a` and `b` are the same file: the same socket, pipe or device node, or
// the same terminal under another name (/dev/tty and the terminal it stands for).
bool same_file(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    if (a < 0 || b < 0 || fstat(a, &sa) != 0 || fstat(b, &sb) != 0) {
        return false;
    }
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) {
        return true;
    }
    return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

}  // namespace

// The handlers go in before anything else, so that curses, started later, keeps them.
PosixPlatform::PosixPlatform(const PlatformOptions& options)
    : caller_on_stdio_(signals_ready(options.port_devices)),
      line_(options.port_devices, options.stall_seconds),
      keyboard_(0, !caller_on_stdio_),
      console_(0, 1, caller_on_stdio_),
      waiter_(keyboard_, line_),
      log_(options.log),
      platform_{line_, keyboard_, clock_, console_, runner_, waiter_, log_, watch_} {
    line_.on_open([this](int fd) { line_opened(fd); });
}

void PosixPlatform::line_opened(int fd) {
    const bool on_input = same_file(0, fd);
    const bool on_output = same_file(1, fd);
    if (on_input) {
        keyboard_.turn_off();
    }
    if (on_input || on_output) {
        console_.leave_callers_terminal();
    }
    if (on_input || on_output || same_file(2, fd)) {
        caller_on_stdio_ = true;
    }
}

PosixPlatform::~PosixPlatform() {
    console_.suspend();
    line_.close();
}

}  // namespace parcelon::platform
