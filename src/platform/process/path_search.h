// The search path, the one rule for every program the door looks for: the batch files it
// finds itself and the programs the child runner starts by a bare name.
#pragma once

#include <string>
#include <vector>

namespace parcelon::platform {

// The directories of the PATH environment variable, in their order; an empty entry is the
// current directory ("."), and without PATH the search path is "/bin:/usr/bin".
std::vector<std::string> search_path();

// The path of the first readable file named `name` in the directories of search_path(); within
// each directory the exact name wins, then the first entry (in byte order) equal to it without
// regard to letter case. "" when no directory holds it, or when `name` is empty or holds a
// '/'.
std::string find_in_path(const std::string& name);

// True when `path` is a regular file this process may execute.
bool is_executable(const std::string& path);

// True when `path` is a regular file (after following links) this process may read.
bool is_readable_regular_file(const std::string& path);

}  // namespace parcelon::platform
