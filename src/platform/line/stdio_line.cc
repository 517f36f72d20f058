/*
 * Runs the caller's line over descriptors 0 and 1, with a saved terminal mode for each one that
 * needs it. Opening takes the modes before the byte handling starts, and closing undoes this in
 * reverse.
 */
#include "platform/line/stdio_line.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace parcelon::platform {

namespace {

constexpr int kInput = 0;
constexpr int kOutput = 1;

bool same_terminal(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    // Compares device numbers, which identify a terminal; the caller has already made sure that
    // both are terminals.
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

}  // namespace

StdioLine::~StdioLine() {
    close();
}

int StdioLine::open_stdio(int16_t databits, int16_t parity, int32_t baud, int16_t flow) {
    close();
    if (isatty(kInput)) {
        input_mode_.take(kInput, databits, parity, baud, flow);
    }
    if (isatty(kOutput) && !(input_mode_.taken() && same_terminal(kInput, kOutput))) {
        output_mode_.take(kOutput, databits, parity, baud, flow);
    }
    start(kInput, kOutput);
    return 0;
}

void StdioLine::close() {
    if (!is_open()) {
        return;
    }
    // Read before finish() ends the line; with the carrier gone there is nobody to drain output
    // to.
    const bool drain = !carrier_lost();
    finish();
    output_mode_.give_back(drain);
    input_mode_.give_back(drain);
}

void StdioLine::flush() {
    if (!is_open()) {
        return;
    }
    // tcflush() empties the kernel's queue; pipes, sockets and a failed call use the general
    // flush.
    if (!input_mode_.taken() || tcflush(kInput, TCIFLUSH) != 0) {
        ByteLine::flush();
        return;
    }
    drop_received();
}

void StdioLine::keep_flow_control(bool on) {
    input_mode_.set_transparent(!on);
    output_mode_.set_transparent(!on);
}

}  // namespace parcelon::platform
