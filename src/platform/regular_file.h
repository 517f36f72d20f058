// Files that must be plain files, such as the drop file: a directory, a pipe or a device under
// such a name is refused before anything waits on it or reads from it without end.
#pragma once

#include <cstddef>
#include <string>

namespace parcelon::platform {

// Reads the first `limit` bytes (fewer when the file is shorter) of the regular file `name`
// (looked up with find_file) into `bytes`. Opening never waits: a pipe without a writer is
// refused like any other file that is not regular (EINVAL, EISDIR for a directory). Returns 0
// or an errno value, with `bytes` empty then.
int read_regular_file(const std::string& name, size_t limit, std::string& bytes);

}  // namespace parcelon::platform
