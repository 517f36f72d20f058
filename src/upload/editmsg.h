// The message editor: up to 15 word-wrapped lines, then abort, restart or save.
#pragma once

#include <string>
#include <vector>

#include "context/door.h"

namespace parcelon {

// Lets the caller write the message for the file `file` that has just arrived in the current
// directory. Save posts it and sets `posted` (POSTMSG); on Abort nothing is posted, and the
// upload that took the file in (UPLOAD) deletes it again. True when the caller chose Save.
bool EDITMSG(Door& door, const std::string& to, const std::string& subject, const std::string& file,
             bool& posted);
// The same for several addressees: Save posts one message to each.
bool EDITMSG(Door& door, const std::vector<std::string>& to, const std::string& subject,
             const std::string& file, bool& posted);

}  // namespace parcelon
