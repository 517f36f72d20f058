// The permission bits of a file that came in from outside.
#pragma once

#include <string>

namespace parcelon::platform {

// Gives the regular file `name` (looked up with find_file) the bits a file the door made
// itself gets: 0644 less the umask, whatever the program that wrote it chose. A symbolic link
// is left alone, never followed. Returns 0 or an errno value.
int set_default_file_mode(const std::string& name);

}  // namespace parcelon::platform
