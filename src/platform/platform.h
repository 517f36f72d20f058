// Everything the door asks of the operating system, bundled for the dialogues.
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/log_sink.h"
#include "platform/process.h"
#include "platform/waiter.h"

namespace parcelon::platform {

struct Platform {
    Line& line;
    Keyboard& keyboard;
    Clock& clock;
    Console& console;
    ChildRunner& runner;
    Waiter& waiter;
    LogSink& log;
};

}  // namespace parcelon::platform
