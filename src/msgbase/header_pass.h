// One pass over the messages of the live base in index order, for the readers that look the
// base over without changing it: which files it names, whether it names one, the live counts.
#pragma once

#include <functional>
#include <string_view>

namespace parcelon::msgbase {

// How the index and the data file are taken: under the shared base lock, so both belong to one
// base while a purge replaces it, or without it, for a caller that holds the base lock already.
enum class BaseLock { kShared, kHeldByCaller };

// Calls `visit` with the 128 header bytes of every message of the live base, in index order,
// through large blocks of the data file; a damaged entry or header is passed over, and a visit
// that returns false ends the pass. Index and data file are taken together (under the shared
// lock when `lock` says so; it is let go before the pass), so both belong to one base. No base
// (no data file or no index) visits nothing and creates nothing, not even the lock file.
// Returns 0 or an error code (kBusy when the lock cannot be had).
int for_each_header(BaseLock lock, const std::function<bool(std::string_view header)>& visit);

}  // namespace parcelon::msgbase
