/*
 * Takes the caller's notices out of the base in one call, logs how many came and prints them in
 * pages under the banner. Each becomes one sentence, passed through the filter for shown text. A
 * count of the caller's own live messages closes the screen.
 */
#include "menu/sender_notices.h"

#include <vector>

#include "msgbase/live_messages.h"
#include "msgbase/msgbase.h"
#include "support/shown_text.h"
#include "terminal/terminal.h"

namespace parcelon {

namespace {

constexpr size_t kPageLines = 15;

// mm-dd-yyyy as mm-dd-yy.
std::string short_date(const std::string& date) {
    // 01-03-2027 becomes 01-03-27: the first six characters, then those from the ninth on; any
    // other length is returned whole.
    return date.size() == 10 ? date.substr(0, 6) + date.substr(8) : date;
}

}  // namespace

std::string notice_line(const msgbase::Notice& notice) {
    const char* what =
        notice.kind == msgbase::Notice::Kind::kKilled ? " killed " : " collected ";
    return notice.addressee + what + notice.file + " on " + short_date(notice.date) + ".";
}

void show_sender_notices(Door& door) {
    std::vector<msgbase::Notice> notices;
    if (const int result = msgbase::take_notices(door.SESSION.USERNAME, notices);
        result != msgbase::kOk) {
        log_event(door, "base-error",
                  {{"during", "notices"}, {"error", msgbase::describe_error(result)}});
        return;
    }
    if (notices.empty()) {
        return;
    }
    log_event(door, "notices", {{"shown", std::to_string(notices.size())}});
    BANNER(door);
    TCOLOR(door, 14, 0);
    for (size_t i = 0; i < notices.size(); ++i) {
        // The names and the file name are stored text another user gave.
        print(door, support::shown_text(notice_line(notices[i])));
        // With 30 notices this pauses after the 15th only: the second test skips the last one,
        // where the closing pause follows anyway.
        if ((i + 1) % kPageLines == 0 && i + 1 < notices.size()) {
            print(door, "");
            pause_with(door, kPagePrompt);
            print(door, "");
            TCOLOR(door, 14, 0);
        }
    }
    int waiting = 0;
    // Matched on the sender's name; a failed count only leaves this line out.
    if (msgbase::count_live(door.SESSION.USERNAME, &msgbase::MSGHEADER::FROMNAME, waiting) ==
        msgbase::kOk) {
        TBLANK(door, 1);
        TCOLOR(door, 11, 0);
        print(door, std::to_string(waiting) + " file(s) you left are still waiting.");
    }
    TBLANK(door, 1);
    TCOLOR(door, 12, 0);
    pause_with(door, kContinuePrompt);
}

}  // namespace parcelon
