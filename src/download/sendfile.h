#pragma once

#include <cstdint>
#include <string>

#include "context/door.h"
#include "msgbase/msgbase.h"
#include "platform/files/files.h"

namespace parcelon {

enum class Delivery {
    kDelivered,  // the file was sent or copied; the message is to be marked
    kLeave,      // aborted or failed; the scan ends and the message keeps its status
};

// Delivers the file riding on `header`, the message at `position` of the scan's data file
// `data`: a protocol transfer through the sysop's batch file in door sessions, a copy to a path
// the sysop types in console sessions. Before the protocol menu and again right before the
// file goes, the message is read again under the base lock (msgbase::confirm_live); when it is
// no longer the live message shown, that is told in one line and nothing is sent.
Delivery SENDFILE(Door& door, const platform::BinaryFile& data, int64_t position,
                  const msgbase::MSGHEADER& header);

// One line and a pause for a message an answer could not act on: "The message is no longer
// there." (msgbase::kGone), or the base error.
void tell_gone_or_failed(Door& door, int code);

// The transfer time estimate as shown: plain decimal without a leading zero (".5"), cut (not
// rounded) two digits after the point; a whole number stays whole.
std::string minutes_text(double minutes);

}  // namespace parcelon
