#pragma once

#include <cstdint>

#include "context/door.h"
#include "msgbase/msgbase.h"
#include "platform/files/files.h"

namespace parcelon {

enum class ScanStep {
    kNext,   // go on with the next index entry
    kLeave,  // end the scan now and return to the main menu
};

// One message of the scan that is addressed to the user: shows header and text and acts on
// the answer hold / kill / download, rewriting the header's status in place. Messages already
// marked for deletion and messages whose text cannot be read are passed over; `found` is set
// when the message was shown.
ScanStep SHOWMSG(Door& door, platform::BinaryFile& data, int64_t position,
                 msgbase::MSGHEADER& header, int16_t& found);

}  // namespace parcelon
