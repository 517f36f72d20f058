#pragma once

#include <cstdint>
#include <string>

namespace parcelon::support {

// Copies source to destination with the source's modification time. Returns 0 on success;
// 2 for an empty name, an unreadable time stamp, a destination that cannot be created, a read
// or write error or a full disk; the DOS code of a failed source open (2 not found, 3 path not
// found, 4 too many open files, 5 access denied); 5 when source and destination are the same
// file (refused, the source is left alone). A copy that fails part way removes the partial
// destination.
int16_t FCOPY(const std::string& source, const std::string& destination);

}  // namespace parcelon::support
