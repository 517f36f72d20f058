// The door's version as its screens and --version show it.
#pragma once

namespace parcelon {

inline constexpr const char* kVersion = "v1.02";

}  // namespace parcelon
