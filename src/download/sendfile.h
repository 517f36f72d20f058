#pragma once

#include <cstdint>
#include <string>

#include "context/door.h"
#include "msgbase/msgbase.h"
#include "platform/files/files.h"

namespace parcelon {

enum class Delivery {
    kDelivered,  // the caller has the file and the message is marked delivered
    kFailed,     // the transfer failed; the message keeps its status and is offered again
    kLeave,      // aborted, or the message cannot be acted on; the scan ends
};

// Delivers the file riding on `header`, the message at `position` of the scan's data file
// `data`: a protocol transfer through the sysop's batch file in door sessions, a copy to a path
// the sysop types in console sessions. Before the protocol menu and again right before the
// file goes, the message is read again under the base lock (msgbase::confirm_live); when it is
// no longer the live message shown, that is told in one line and nothing is sent.
//
// A transfer counts as delivered only when the caller has the file: the protocol program ended
// with 0, at least the file's size went to the caller, and nothing the program reported says
// the caller's side skipped or refused it (a file of that name already there). Anything else
// is a failed download. A delivered message is marked "-" at once, before the pause, so that a
// caller who hangs up there, or whose time runs out, still has it on record as delivered.
Delivery SENDFILE(Door& door, platform::BinaryFile& data, int64_t position,
                  msgbase::MSGHEADER& header);

// One line and a pause for a message an answer could not act on: "The message is no longer
// there." (msgbase::kGone), or the base error.
void tell_gone_or_failed(Door& door, int code);

// The transfer time estimate as shown: plain decimal without a leading zero (".5"), cut (not
// rounded) two digits after the point; a whole number stays whole.
std::string minutes_text(double minutes);

}  // namespace parcelon
