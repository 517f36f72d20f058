#include "terminal/local_notice.h"

#include <utility>

#include "screen/window.h"
#include "terminal/event_log.h"

namespace parcelon {

void local_clear(Door& door) {
    int16_t result = 0;  // the window calls cannot fail here
    screen::WINPRINT(door.local.screen, door.local.window, 1, "\f", result);
}

void local_print(Door& door, std::string_view text) {
    std::string line(text);
    line += "\r\n";
    int16_t result = 0;  // the window calls cannot fail here
    screen::WINPRINT(door.local.screen, door.local.window, 1, line, result);
}

void end_with_notice(Door& door, std::string notice) {
    log_event(door, "end", {{"reason", "start-failed"}, {"notice", notice}});
    door.sys.console.present(door.local.screen);
    throw SessionEnd{std::move(notice)};
}

}  // namespace parcelon
