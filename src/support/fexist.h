#pragma once

#include <cstdint>
#include <string>

namespace parcelon::support {

// -1 when the file can be opened for reading now; 0 for an empty name, a directory, or a
// missing or unreadable file. Board file names match regardless of letter case.
int16_t FEXIST(const std::string& name);

}  // namespace parcelon::support
