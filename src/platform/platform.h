// Everything the door asks of the operating system, bundled for the dialogues.
#pragma once

#include "platform/clock/clock.h"
#include "platform/clock/waiter.h"
#include "platform/console/console.h"
#include "platform/console/keyboard.h"
#include "platform/files/directory_watch.h"
#include "platform/files/log_sink.h"
#include "platform/line/line.h"
#include "platform/process/process.h"

namespace parcelon::platform {

struct Platform {
    Line& line;
    Keyboard& keyboard;
    Clock& clock;
    Console& console;
    ChildRunner& runner;
    Waiter& waiter;
    LogSink& log;
    DirectoryWatch& watch;  // the board directory, for a look that asks only what changed
};

}  // namespace parcelon::platform
