// How much room the door's file system has left for an upload.
#pragma once

#include <cstdint>
#include <string>

namespace parcelon::platform {

// The space an unprivileged process may still fill on the file system holding `path`, in KB
// (1024 bytes). Returns 0 or an errno value.
int free_space_kb(const std::string& path, int64_t& kb);

}  // namespace parcelon::platform
