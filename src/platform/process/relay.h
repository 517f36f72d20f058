// A protocol program relayed to the caller's line: the door sits between the two and passes
// every byte on, so that it sees the transfer, can end it, and loses nothing the program wrote.
#pragma once

#include <cstdint>
#include <string_view>

namespace parcelon::platform {

// What has moved so far, and for how long the program has been running.
struct RelayCounts {
    uint64_t to_caller = 0;    // bytes the program sent to the caller
    uint64_t from_caller = 0;  // bytes the caller sent to the program
    int64_t elapsed_ms = 0;
};

// Told what happens while a relayed program runs. Called from inside the relay: neither may
// throw or wait.
class RelayObserver {
  public:
    virtual ~RelayObserver() = default;
    // A few times a second while bytes move, once a second while none do, and once at the end.
    virtual void progress(const RelayCounts& counts) = 0;
    // What the program wrote to its standard error, raw, in whatever pieces it arrived.
    virtual void error_output(std::string_view bytes) = 0;
};

struct RelayOptions {
    // One side sending nothing for this long, while the other at most repeats itself (see
    // posix_relay.cc), ends the program as a failed transfer; 0 never.
    int stall_seconds = 60;
};

struct RelayResult {
    // As ChildRunner::run gives it. A program the door ended after a stall never gives 0.
    int code = 0;
    // The door ended the program because nothing moved for the stall time.
    bool stalled = false;
};

}  // namespace parcelon::platform
