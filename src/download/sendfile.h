#pragma once

#include <string>

#include "msgbase/msgbase.h"
#include "session/session.h"

namespace parcelon {

enum class Delivery {
    kDelivered,  // the file was sent or copied; the message is to be marked
    kLeave,      // aborted or failed; the scan ends and the message keeps its status
};

// Delivers the file riding on `header`: a protocol transfer through the sysop's batch file in
// door sessions, a copy to a path the sysop types in console sessions.
Delivery SENDFILE(Door& door, const msgbase::MSGHEADER& header);

// The transfer time estimate as shown: plain decimal without a leading zero (".5"), cut (not
// rounded) two digits after the point; a whole number stays whole.
std::string minutes_text(double minutes);

}  // namespace parcelon
