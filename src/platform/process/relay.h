// A protocol program relayed to the caller's line: the door sits between the two and passes
// every byte on, so that it sees the transfer, can end it, and loses nothing the program wrote.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// A reason to stop a transfer that is under way (the caller's time is up, an upload grew too
// large, the disk is filling up): consulted by the relay after each piece it moves either way
// and at least once a second, with what has moved so far. An empty text lets the transfer go
// on; any other text stops the program as a stall does (SIGTERM to its group, SIGKILL after
// 2 s), and the transfer counts as failed with that text as its reason. Called from inside
// the relay: it may neither throw nor wait, and should cost little.
using StopCheck = std::function<std::string(const RelayCounts& counts)>;

// Which protocol the program speaks and which way the file goes, so that the relay can watch
// for the end of the transfer (see transfer_ending.h). kUnknown watches for nothing.
enum class Protocol { kUnknown, kXmodem, kYmodem, kZmodem };
enum class Direction { kToCaller, kFromCaller };

struct RelayOptions {
    // One side sending nothing for this long, while the other at most repeats itself (see
    // posix_relay.cc), ends the program as a failed transfer; 0 never.
    int stall_seconds = 60;
    // Consulted in this order; the first reason given stops the transfer.
    std::vector<StopCheck> stop_checks;
    Protocol protocol = Protocol::kUnknown;
    Direction direction = Direction::kToCaller;
    // Hold the door and the program to the CPU the door runs on while the program runs (see
    // cpu_hold.h): for a stop-and-wait protocol, whose two ends never work at the same time.
    bool share_cpu = false;
};

struct RelayResult {
    // As ChildRunner::run gives it. A program the door ended after a stall or a stop check
    // never gives 0.
    int code = 0;
    // The door ended the program because nothing moved for the stall time.
    bool stalled = false;
    // The reason a stop check gave, when one ended the program; empty otherwise.
    std::string stop_reason;
};

}  // namespace parcelon::platform
