#include "terminal/statusbar.h"

#include "screen/window.h"
#include "support/hms2secs.h"

namespace parcelon {

namespace {

constexpr int kColumns = screen::VideoMemory::kColumns;

// Page 0, and no wait for the display retrace: this runs on every pass of the input wait.
void put(screen::VideoMemory& video, std::string_view text, int row, int col) {
    screen::VIDWRITE(video, text, row, col, 0, -1);
}

// Row 25 shows the note while it lasts. Once it is over the row is blanked once, since the
// fields never clear the cells between them.
bool show_note(LocalScreen& local, const std::string& elapsed) {
    StatusNote& note = local.status_note;
    if (!note.text.empty() && support::HMS2SECS(elapsed) < note.until) {
        std::string row = note.text.substr(0, kColumns);
        row.resize(kColumns, ' ');
        put(local.screen, row, kStatusRow, 1);
        note.shown = true;
        return true;
    }
    note.text.clear();
    if (note.shown) {
        put(local.screen, std::string(kColumns, ' '), kStatusRow, 1);
        note.shown = false;
    }
    return false;
}

}  // namespace

void STATUSBAR(const Session& session, LocalScreen& local, const std::string& elapsed) {
    put(local.screen, kFrameLine, kFrameRow, 1);
    if (show_note(local, elapsed)) {
        return;
    }
    put(local.screen, elapsed, kStatusRow, 4);
    put(local.screen, session.console() ? "Local" : "Remote", kStatusRow, 20);
    put(local.screen, session.USERNAME, kStatusRow, 33);
    put(local.screen, kDoorName, kStatusRow, 55);
}

}  // namespace parcelon
