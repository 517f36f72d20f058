/*
 * Puts start-up text into the local screen's window and ends a failed start by throwing
 * SessionEnd.
 */
#include "session/local_notice.h"

#include <utility>

#include "support/window.h"
#include "terminal/event_log.h"

namespace parcelon {

void local_clear(Door& door) {
    support::WINPRINT(door.screen, door.window, 1, "\f", door.window_result);
}

void local_print(Door& door, std::string_view text) {
    std::string line(text);
    line += "\r\n";
    support::WINPRINT(door.screen, door.window, 1, line, door.window_result);
}

// The notice is logged but not printed here: callers such as READDOOR write it with local_print
// first, and present() must come before the throw.
void end_with_notice(Door& door, std::string notice) {
    log_event(door, "end", {{"reason", "start-failed"}, {"notice", notice}});
    door.sys.console.present(door.screen);
    throw SessionEnd{std::move(notice)};
}

}  // namespace parcelon
