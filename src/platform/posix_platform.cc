#include "platform/posix_platform.h"

#include "platform/clock/posix_signals.h"
#include "platform/environment.h"

namespace parcelon::platform {

namespace {

bool signals_ready() {
    install_signal_handlers();
    return PosixLine::stdio_configured();
}

}  // namespace

// The handlers go in before anything else, so that curses, started later, keeps them.
PosixPlatform::PosixPlatform()
    : caller_on_stdio_(signals_ready()),
      keyboard_(0, !caller_on_stdio_),
      console_(0, 1, caller_on_stdio_),
      waiter_(keyboard_, line_),
      log_(environment_value("PARCELON_LOG")),
      platform_{line_, keyboard_, clock_, console_, runner_, waiter_, log_} {}

PosixPlatform::~PosixPlatform() {
    console_.suspend();
    line_.close();
}

}  // namespace parcelon::platform
