// A fresh, empty temporary directory that is the current directory for as long as it lives,
// and whole-file reads and writes of the files a test puts there or finds there.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace parcelon::testing {

class ScratchDir {
  public:
    // Makes <temp>/parcelon-<tag>-XXXXXX and changes into it.
    explicit ScratchDir(const std::string& tag) : previous_(std::filesystem::current_path()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("parcelon-" + tag + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::filesystem::filesystem_error(
                "mkdtemp", pattern, std::error_code(errno, std::generic_category()));
        }
        path_ = pattern;
        std::filesystem::current_path(path_);
    }
    // Goes back to the directory it was made from and removes everything in it, even when a
    // test took away its own permissions on it.
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// Replaces `name` with exactly `bytes`.
inline void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

// Every byte of `name`; empty when it cannot be read.
inline std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace parcelon::testing
