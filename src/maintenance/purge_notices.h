// UPDATE's drop of old senders' notices: a step of its own after the purge of the base, so the
// base is back with the other nodes before it runs and it never slows the base's rebuild.
#pragma once

#include <string>

#include "terminal/event_log.h"

namespace parcelon {

struct NoticePurge {
    int kept = 0;
    int dropped = 0;
    int result = 0;  // 0 or a message base error code
};

// Drops every notice more than `days` days old (by today's date); a notice of a date that
// cannot be read goes too. Logs what it did when there were notices.
NoticePurge purge_old_notices(SessionLog log, int days);

// "2 notice(s) kept, 1 dropped." or the line of the error; "" when there were none.
std::string describe_notice_purge(const NoticePurge& purge);

}  // namespace parcelon
