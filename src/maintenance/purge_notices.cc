/*
 * Drops notices past an age in days, logs the outcome and words it for the purge's report; a
 * failure travels in the returned result.
 */
#include "maintenance/purge_notices.h"

#include <cstdint>

#include "maintenance/julian.h"
#include "msgbase/msgbase.h"
#include "msgbase/notices.h"
#include "terminal/terminal.h"

namespace parcelon {

NoticePurge purge_old_notices(SessionLog log, int days) {
    NoticePurge purge;
    const int64_t today = maintenance::julian_day(log.clock.date());
    purge.result = msgbase::purge_notices(
        [&](const msgbase::Notice& notice) {
            const int64_t day = maintenance::julian_day(notice.date);
            // With `days` 30, a notice 30 days old stays and one of 31 goes. A date in the future
            // gives a negative age and stays; a date not 10 characters long goes whatever its day.
            return notice.date.size() == 10 && today - day <= days;
        },
        purge.kept, purge.dropped);
    if (purge.result != msgbase::kOk) {
        log_event(log, "base-error",
                  {{"during", "notice-purge"}, {"error", msgbase::describe_error(purge.result)}});
    } else if (purge.kept + purge.dropped > 0) {
        log_event(
            log, "notice-purge",
            {{"kept", std::to_string(purge.kept)}, {"dropped", std::to_string(purge.dropped)}});
    }
    return purge;
}

std::string describe_notice_purge(const NoticePurge& purge) {
    if (purge.result != msgbase::kOk) {
        return msgbase::describe_error(purge.result) + " The notices are unchanged.";
    }
    if (purge.kept + purge.dropped == 0) {
        // Empty text tells PURGE() that there is no line to print.
        return "";
    }
    return std::to_string(purge.kept) + " notice(s) kept, " + std::to_string(purge.dropped) +
           " dropped.";
}

}  // namespace parcelon
