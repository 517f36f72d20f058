// Finding a command the way DOS found one: the current directory, then the search path.
#pragma once

#include <string>

namespace parcelon::platform {

// The path of the first file named `name` in the directories of the PATH environment
// variable, in their order; within each directory the exact name wins, then the first entry
// (in byte order) equal to it without regard to letter case. Empty entries of PATH are
// passed over. "" when no directory holds it, when PATH is unset, or when `name` is empty or
// holds a '/'.
std::string find_in_path(const std::string& name);

// True when `path` is a regular file this process may execute.
bool is_executable(const std::string& path);

// True when `path` is a regular file (after following links) this process may read.
bool is_readable_regular_file(const std::string& path);

}  // namespace parcelon::platform
