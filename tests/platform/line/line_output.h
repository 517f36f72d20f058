// Lets a line's waiting output go out the way the door's input wait does: poll() on the
// line's output and input, the caller's bytes taken in, continue_output() after each look.
#pragma once

#include <poll.h>

#include <cstdint>

#include "platform/line/line.h"
#include "platform/pty_pair.h"

namespace parcelon::testing {

// Until no output waits, the carrier is lost, or `timeout_ms` is over; gives the milliseconds
// it took.
inline int64_t drive_output(platform::Line& line, int timeout_ms) {
    const int64_t start = now_ms();
    while (line.output_pending() && !line.carrier_lost() && now_ms() - start < timeout_ms) {
        pollfd fds[2] = {{line.output_fd(), POLLOUT, 0}, {line.wait_fd(), POLLIN, 0}};
        poll(fds, 2, 100);
        if (fds[1].revents != 0) {
            line.data_waiting();
        }
        line.continue_output();
    }
    return now_ms() - start;
}

}  // namespace parcelon::testing
