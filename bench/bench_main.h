// The common main of a benchmark: "--option value" pairs handed to `take`, then `run`; a bad
// option or an error ends it with code 2 and one line on standard error.
#pragma once

#include <cstdio>
#include <exception>
#include <string>

namespace bench {

// take(option, value) answers false for an option it does not know.
template <typename Take, typename Run>
int bench_main(const char* name, int argc, char** argv, Take take, Run run) {
    if (argc % 2 == 0) {
        std::fprintf(stderr, "option %s needs a value\n", argv[argc - 1]);
        return 2;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (!take(option, std::string(argv[i + 1]))) {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    try {
        return run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", name, error.what());
        return 2;
    }
}

}  // namespace bench
