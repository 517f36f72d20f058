/*
 * Puts start-up notices in local window 1 and ends a failed start by exception.
 */
#include "terminal/local_notice.h"

#include <utility>

#include "terminal/event_log.h"
#include "terminal/output.h"

namespace parcelon {

void local_clear(LocalScreen& local) {
    window_write(local, "\f");
}

void local_print(LocalScreen& local, std::string_view text) {
    std::string line(text);
    line += "\r\n";
    window_write(local, line);
}

void end_with_notice(Door& door, std::string notice) {
    log_event(door, "end", {{"reason", "start-failed"}, {"notice", notice}});
    // local_print only changes the video memory, so it is presented before the throw.
    refresh_local(door.local, door.sys.console);
    throw SessionEnd{std::move(notice)};
}

}  // namespace parcelon
