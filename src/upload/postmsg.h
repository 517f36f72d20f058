// Posting a written message to the live message base.
#pragma once

#include <string>
#include <vector>

#include "context/door.h"

namespace parcelon {

// Appends the message (each line of `text` already followed by its end mark) to the live set,
// dated now and due for deletion 28 days ahead. Once the message is in the base it owns the
// file: `posted` is set. When the base refuses the message the caller is told
// why, and the upload deletes the file again: a file that no message names would never be
// delivered nor purged.
void POSTMSG(Door& door, const std::string& to, const std::string& subject, const std::string& file,
             const std::string& text, bool& posted);
// The same for several addressees: one message each, all naming the one file, appended in the
// order given. The file is owned (`posted`) once the first of them is in the base; an
// addressee whose message the base refuses is named in the line that says why.
void POSTMSG(Door& door, const std::vector<std::string>& to, const std::string& subject,
             const std::string& file, const std::string& text, bool& posted);

}  // namespace parcelon
