/*
 * Builds a notice from a header's names and file and adds it to the message base's notices,
 * logging a failure instead of returning it.
 */
#include "download/sender_notice.h"

#include "support/text.h"
#include "support/user_name.h"
#include "terminal/terminal.h"

namespace parcelon {

void tell_sender(SessionLog log, const msgbase::MSGHEADER& header, msgbase::Notice::Kind kind) {
    msgbase::Notice notice;
    notice.kind = kind;
    notice.sender = support::upper_case(support::normal_name(header.FROMNAME));
    notice.addressee = support::upper_case(support::normal_name(header.TONAME));
    notice.file = support::trim_right(header.FILENAME);
    notice.date = log.clock.date();
    // A FROMNAME that normalizes to nothing ends here: no notice is added and nothing is logged.
    if (notice.sender.empty()) {
        return;  // nobody to tell
    }
    if (const int result = msgbase::add_notice(notice); result != msgbase::kOk) {
        log_event(log, "base-error",
                  {{"during", "notice"}, {"error", msgbase::describe_error(result)}});
    }
}

}  // namespace parcelon
