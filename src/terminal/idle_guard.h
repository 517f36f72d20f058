// The inactivity limit of the prompts: a caller who types nothing at a prompt for
// door.settings.idle_minutes gets a warning a minute before (half way through a limit of one
// minute), then the session ends like a time-up with its own notice (end_when_idle). Console
// sessions and maintenance runs have no limit, and nothing outside the input wait (a transfer, a
// fixed pause) counts.
#pragma once

#include <cstdint>

#include "context/door.h"

namespace parcelon {

// Watches one wait for input, from its construction on. check() runs on every pass of the
// wait: it warns once (and is true on that pass), and ends the session (throws SessionEnd) at
// the limit.
class IdleGuard {
  public:
    explicit IdleGuard(Door& door);
    bool check();
    // Counts from now on, as a new wait would.
    void restart();

  private:
    Door& door_;
    int32_t started_;  // second of the day the wait began
    int32_t limit_;    // seconds; 0: not watching
    int32_t warn_at_;
    bool warned_ = false;
};

}  // namespace parcelon
