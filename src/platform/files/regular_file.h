// Board files that must be plain files: the message base's three files and the drop file. A
// directory, a pipe or a device under such a name is refused before anything waits on it or
// reads from it without end.
#pragma once

#include <cstddef>
#include <string>

namespace parcelon::platform {

// What stands under `name` (looked up with find_file): 0 for a regular file, ENOENT for
// nothing, EISDIR for a directory, EINVAL for another kind of file (a pipe, a device, a
// socket), or the errno value that kept it from being looked at.
int check_regular_file(const std::string& name);

// Reads the first `limit` bytes (fewer when the file is shorter) of the regular file `name`
// (looked up with find_file) into `bytes`. Opening never waits: a pipe without a writer is
// refused like any other file that is not regular (EINVAL, EISDIR for a directory). Returns 0
// or an errno value, with `bytes` empty then.
int read_regular_file(const std::string& name, size_t limit, std::string& bytes);

}  // namespace parcelon::platform
