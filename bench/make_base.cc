// Writes a large message base in the live layout into the current directory, each message
// with its file, half of them to be dropped by the next UPDATE (see tests/msgbase/large_base.h).
//
// Usage: bench_make_base MESSAGES [header|lower|mixed|none] [ADDRESSEE OF THE LAST MESSAGE]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "msgbase/large_base.h"

int main(int argc, char** argv) {
    using parcelon::testing::DiskNames;
    if (argc < 2 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: %s MESSAGES [header|lower|mixed|none] [ADDRESSEE]\n", argv[0]);
        return 2;
    }
    parcelon::testing::LargeBase base;
    base.messages = std::atoi(argv[1]);
    const std::string names = argc > 2 ? argv[2] : "header";
    if (names == "lower") {
        base.names = DiskNames::kLowerCase;
    } else if (names == "mixed") {
        base.names = DiskNames::kMixedCase;
    } else if (names == "none") {
        base.names = DiskNames::kNone;
    } else if (names != "header") {
        std::fprintf(stderr, "file names are header, lower, mixed or none\n");
        return 2;
    }
    if (argc > 3) {
        base.last_to = argv[3];
    }
    try {
        base.write(".");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
