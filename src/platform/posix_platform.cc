#include "platform/posix_platform.h"

#include "platform/clock/posix_signals.h"

namespace parcelon::platform {

namespace {

bool signals_ready(const PortDevices& devices) {
    install_signal_handlers();
    return PosixLine::stdio_configured(devices);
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
      platform_{line_, keyboard_, clock_, console_, runner_, waiter_, log_} {}

PosixPlatform::~PosixPlatform() {
    console_.suspend();
    line_.close();
}

}  // namespace parcelon::platform
