// Start-up notices: written straight to the local screen (window 1), never to the caller, whose
// line is not open yet.
#pragma once

#include <string>
#include <string_view>

#include "context/door.h"

namespace parcelon {

void local_clear(LocalScreen& local);
// The text and a line end.
void local_print(LocalScreen& local, std::string_view text);
// Shows the screen and ends the run; `notice` travels with the SessionEnd so that main can
// repeat it once the sysop's terminal is back.
[[noreturn]] void end_with_notice(Door& door, std::string notice);

}  // namespace parcelon
