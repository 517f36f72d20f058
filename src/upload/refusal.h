// How an upload that goes no further is told: a line in the log with the reason, and a warning
// for the caller with a pause.
#pragma once

#include <string>
#include <string_view>

#include "context/door.h"
#include "terminal/event_log.h"
#include "upload/upload_claim.h"

namespace parcelon {

void log_refused(SessionLog log, const std::string& file, std::string_view reason);

// An upload that ends without its message: the file that arrived for it is removed, and the log
// says what became of it and `why`: event=upload-removed with the file, its size and the
// reason, or event=upload-not-removed with the error when the file changed or another stands
// under the name (it stays). Nothing when no file arrived or the message was posted.
void remove_unposted(SessionLog log, UploadClaim& claim, std::string_view why);

// The warning in light red, an empty line and "Press < ENTER > to Continue.".
void refuse(Door& door, const std::string& warning);

}  // namespace parcelon
