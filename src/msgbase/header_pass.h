// One pass over the messages of the live base in index order, for the readers that look the
// base over without changing it: which files it names, whether it names one, the live counts.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files/files.h"

namespace parcelon::msgbase {

// How the index and the data file are taken: under the shared base lock, so both belong to one
// base while a purge replaces it, or without it, for a caller that holds the base lock already.
enum class BaseLock { kShared, kHeldByCaller };

// The live base as a pass takes it: the whole entries of the index as stored, and the data file
// open for reading, taken together so that both belong to one base.
struct LiveBase {
    std::string entries;
    platform::BinaryFile data;
    bool present = false;  // false: no base (no data file or no index)

    size_t count() const;
};

// Takes index and data file (under the shared lock when `lock` says so; it is let go before
// this returns). No base leaves `present` false and creates nothing, not even the lock file.
// Returns 0 or an error code (kBusy when the lock cannot be had).
int take_live_base(BaseLock lock, LiveBase& base);

// Calls `visit` with the 128 header bytes of the messages of `base` from its entry `first` on,
// in index order, through large blocks of the data file; a damaged entry or header is passed
// over (and counted in `damaged` when given), and a visit that returns false ends the pass.
void pass_headers(const LiveBase& base, size_t first,
                  const std::function<bool(std::string_view header)>& visit,
                  size_t* damaged = nullptr);

// take_live_base and pass_headers over the whole base in one call.
int for_each_header(BaseLock lock, const std::function<bool(std::string_view header)>& visit);

}  // namespace parcelon::msgbase
