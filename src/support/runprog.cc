/*
 * Starts child programs through a ChildRunner and narrows their result to 16 bits. Both forms
 * answer an empty command with -1 without calling the runner; the second relays the program over
 * the caller's line and can hand back the whole RelayResult.
 */
#include "support/runprog.h"

#include <limits>

namespace parcelon::support {

namespace {

// Clamp, never wrap: a failure code must not turn into 0, which the callers take as success.
int16_t exit_code(int result) {
    // Plain narrowing would turn 65536 into 0; here it gives 32767.
    if (result < std::numeric_limits<int16_t>::min()) {
        return std::numeric_limits<int16_t>::min();
    }
    if (result > std::numeric_limits<int16_t>::max()) {
        return std::numeric_limits<int16_t>::max();
    }
    return static_cast<int16_t>(result);
}

bool empty_command(const std::vector<std::string>& argv) {
    return argv.empty() || argv[0].empty();
}

}  // namespace

int16_t RUNPROG(platform::ChildRunner& runner, const std::vector<std::string>& argv, int stdin_fd,
                int stdout_fd) {
    if (empty_command(argv)) {
        return -1;
    }
    return exit_code(runner.run(argv, stdin_fd, stdout_fd));
}

int16_t RUNPROG(platform::ChildRunner& runner, const std::vector<std::string>& argv,
                platform::Line& line, const platform::RelayOptions& options,
                platform::RelayObserver& observer, platform::RelayResult* result) {
    platform::RelayResult ended;
    if (empty_command(argv)) {
        ended.code = -1;
    } else {
        ended = runner.run_relayed(argv, line, options, observer);
    }
    // The copy keeps the code unclamped, and an empty command reports its -1 here too.
    if (result != nullptr) {
        *result = ended;
    }
    return exit_code(ended.code);
}

}  // namespace parcelon::support
