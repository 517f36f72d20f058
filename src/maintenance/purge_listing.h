// The purge's look at the directory once the rebuild is written: what it holds of the dropped
// messages' files, the upload claims and the rebuild files, and which of those files a kept
// message names too.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/dropped_files.h"
#include "platform/files/files.h"

namespace parcelon::maintenance {

// Reads the directory once: each dropped message's file goes into its record in `dropped`
// (what an earlier read found there is forgotten first), and into `listing` go the entries
// whose names, in upper case, `also` holds (sorted) or that `keep` takes, and nothing else, so
// that a base of many thousand messages costs neither a table of every file beside it nor a
// listing entry of its own for each dropped file. Returns 0 or an errno value.
int list_for_purge(msgbase::DroppedFiles& dropped, platform::DirectoryNames& listing,
                   const std::vector<std::string>& also,
                   const std::function<bool(std::string_view name)>& keep);

// The board files that the claims `claims` (claim file names) name, in upper case and sorted.
std::vector<std::string> claimed_files(const std::vector<std::string>& claims);

// Which of the dropped files and of the `claimed` ones (upper case) a kept message names too,
// in `named` (upper case, sorted); those go from `dropped`, as a file stays while a kept message
// names it (a base written before names were kept apart may have two messages naming one
// file). `kept_files` answers for nearly all; the rebuilt headers are read only for the names it
// cannot. Returns 0 or an error code.
int find_kept_names(msgbase::DroppedFiles& dropped, const std::vector<std::string>& claimed,
                    const msgbase::KeptNames& kept_files, std::vector<std::string>& named);

}  // namespace parcelon::maintenance
