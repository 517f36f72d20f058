// The door's context, assembled from its parts: the session the board described, the sysop's
// settings, the caller's terminal, the local screen and the platform.
#pragma once

#include "context/caller_terminal.h"
#include "context/local_screen.h"
#include "context/session.h"
#include "context/session_end.h"
#include "context/settings.h"
#include "platform/platform.h"

namespace parcelon {

struct Door {
    explicit Door(platform::Platform& platform) : sys(platform) {}

    Session SESSION;
    Settings settings;
    CallerTerminal caller;
    LocalScreen local;
    platform::Platform& sys;
};

}  // namespace parcelon
