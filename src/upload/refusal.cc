#include "upload/refusal.h"

#include "terminal/terminal.h"

namespace parcelon {

void log_refused(SessionLog log, const std::string& file, std::string_view reason) {
    log_event(log, "upload-refused", {{"file", file}, {"reason", std::string(reason)}});
}

void refuse(Door& door, const std::string& warning) {
    TCOLOR(door, 12, 0);
    print(door, warning);
    print(door, "");
    pause_with(door, "Press < ENTER > to Continue.");
}

}  // namespace parcelon
