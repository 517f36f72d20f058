// The sender of a message is told what became of it: the addressee collected or killed it.
#pragma once

#include "msgbase/msgbase.h"
#include "msgbase/notices.h"
#include "terminal/event_log.h"

namespace parcelon {

// Writes the notice for the sender of `header` (a message just marked delivered or killed),
// dated today. A notice that cannot be written is logged; the addressee's answer stands.
void tell_sender(SessionLog log, const msgbase::MSGHEADER& header, msgbase::Notice::Kind kind);

}  // namespace parcelon
