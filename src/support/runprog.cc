#include "support/runprog.h"

#include <limits>

namespace parcelon::support {

int16_t RUNPROG(platform::ChildRunner& runner, const std::vector<std::string>& argv, int stdin_fd,
                int stdout_fd) {
    if (argv.empty() || argv[0].empty()) {
        return -1;
    }
    int result = runner.run(argv, stdin_fd, stdout_fd);
    // Clamp, never wrap: a failure code must not turn into 0, which the callers take as success.
    if (result < std::numeric_limits<int16_t>::min()) {
        return std::numeric_limits<int16_t>::min();
    }
    if (result > std::numeric_limits<int16_t>::max()) {
        return std::numeric_limits<int16_t>::max();
    }
    return static_cast<int16_t>(result);
}

}  // namespace parcelon::support
