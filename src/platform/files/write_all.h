// The one write loop of the platform.
#pragma once

#include <cstdint>
#include <string_view>

namespace parcelon::platform {

// Writes all of `data` to `fd`, going on after an interrupted or a short write: at the
// descriptor's file position, or from `offset` on (pwrite) when it is not negative. Returns 0
// or an errno value; a write that takes nothing counts as a full disk (ENOSPC).
int write_all(int fd, std::string_view data, int64_t offset = -1);

}  // namespace parcelon::platform
