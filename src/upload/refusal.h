// How an upload that goes no further is told: a line in the log with the reason, and a warning
// for the caller with a pause.
#pragma once

#include <string>
#include <string_view>

#include "context/door.h"
#include "terminal/event_log.h"

namespace parcelon {

void log_refused(SessionLog log, const std::string& file, std::string_view reason);

// The warning in light red, an empty line and "Press < ENTER > to Continue.".
void refuse(Door& door, const std::string& warning);

}  // namespace parcelon
