// The naps between attempts at a lock that its holders keep only briefly (for a few file
// operations, one log line, or a purge's rebuild of a fraction of a second): 1 ms, doubling up to
// 8 ms. Short naps cost next to nothing while waiting; naps that grew long would keep a waiter
// waiting well after the lock came free.
#pragma once

#include <algorithm>

namespace parcelon::platform {

class LockNaps {
  public:
    static constexpr int kFirstMs = 1;
    static constexpr int kLongestMs = 8;

    // The next nap, in milliseconds.
    int next() {
        const int nap = nap_ms_;
        nap_ms_ = std::min(nap_ms_ * 2, kLongestMs);
        return nap;
    }

  private:
    int nap_ms_ = kFirstMs;
};

}  // namespace parcelon::platform
