// Shared by the libFuzzer targets: a check that stops the run with the input saved, and the
// private temporary directory the file readers work in.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

// A broken invariant aborts, so that libFuzzer keeps the input that broke it. Checked in every
// build type (no NDEBUG switch, unlike assert).
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: broken invariant: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace parcelon::fuzzing {

// <temp>/parcelon-fuzz-XXXXXX, made on first use and removed when the process exits normally.
// One per process, so that parallel fuzzers never share files. The path is never destroyed:
// an exit handler registered while a static object is being built runs after that object's
// destructor.
inline const std::filesystem::path& private_dir() {
    static const std::filesystem::path* const dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "parcelon-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(private_dir(), ignored);
        });
        return new std::filesystem::path(pattern);
    }();
    return *dir;
}

// Replaces the file at `path` with exactly `bytes`.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good());
}

// Every byte of the file at `path`; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace parcelon::fuzzing
