// What one sender has waiting in the base, for the quota of an upload.
#pragma once

#include <cstdint>
#include <string_view>

namespace parcelon {

// The bytes of the files the live messages from `sender` carry, each file counted once however
// many addressees its messages go to; a file no longer there counts nothing. Returns 0 or a
// message base error code.
int sender_usage(std::string_view sender, int64_t& bytes);

}  // namespace parcelon
