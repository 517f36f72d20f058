// A board file's path from the root, for a program the door starts that may look for the file
// from a directory of its own.
#pragma once

#include <string>

namespace parcelon::platform {

// `name` in the current directory (the board directory) as a path from the root; "./name" when
// the current directory cannot be had (it was removed, or a directory above it cannot be read).
std::string full_path(const std::string& name);

}  // namespace parcelon::platform
