// A file of the door's own outside the board directory, for a child program to write a short
// answer into.
#pragma once

#include <string>

namespace parcelon::platform {

// Creates an empty file that only this user may read or write, under a name no other file has,
// in the system's temporary directory. Returns 0 with its path in `path`, or an errno value.
int create_private_file(std::string& path);

}  // namespace parcelon::platform
