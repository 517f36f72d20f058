// One pass over the messages of the live base in index order, for the readers that look the
// base over without changing it: which files it names, whether it names one, the live counts.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/files/files.h"

namespace parcelon::msgbase {

// How the index and the data file are taken: under the shared base lock, so both belong to one
// base while a purge replaces it, or without it, for a caller that holds the base lock already.
enum class BaseLock { kShared, kHeldByCaller };

// Reads the index of the live base into `positions` and opens its data file into `data`;
// `present` is set when both were taken. No base (no data file or no index) is kOk with
// `present` false, and nothing is created: not even the lock file. The lock, when taken, is
// let go before this returns. Returns 0 or an error code (kBusy when the lock cannot be had).
int take_live_base(BaseLock lock, std::vector<int64_t>& positions, platform::BinaryFile& data,
                   bool& present);

// Calls `visit` with the 128 header bytes of every message at `positions`, in that order,
// through large blocks of `data`; a damaged entry or header is passed over. A visit that
// returns false ends the pass.
void for_each_header(const platform::BinaryFile& data, const std::vector<int64_t>& positions,
                     const std::function<bool(std::string_view header)>& visit);

}  // namespace parcelon::msgbase
