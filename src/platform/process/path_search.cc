/*
 * Splits the PATH variable into directories and looks a bare name up in them one after another,
 * ending at the first hit. PATH is read afresh for each lookup, so a change to the environment
 * counts from the next call. A directory is read entry by entry only when the exact name is not a
 * readable regular file there.
 */
#include "platform/process/path_search.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/files/files.h"

namespace parcelon::platform {

namespace {

std::string find_in_directory(const std::string& dir, const std::string& name) {
    const std::string exact = dir + "/" + name;
    if (is_readable_regular_file(exact)) {
        return exact;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> handle(opendir(dir.c_str()), closedir);
    if (!handle) {
        return "";
    }
    std::string best;
    while (dirent* entry = readdir(handle.get())) {
        std::string_view candidate = entry->d_name;
        // readdir() keeps no useful order, so the smallest match is carried along: with Run.bat
        // and RUN.BAT present, run.bat finds RUN.BAT. The file itself is checked last, only for a
        // name that would win.
        if (equal_ignoring_case(candidate, name) && (best.empty() || candidate < best) &&
            is_readable_regular_file(dir + "/" + std::string(candidate))) {
            best = candidate;
        }
    }
    return best.empty() ? "" : dir + "/" + best;
}

}  // namespace

std::vector<std::string> search_path() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/bin:/usr/bin";
    std::vector<std::string> dirs;
    for (;;) {
        const size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        // "/bin::/usr/bin" gives "." in the middle, and a PATH set to nothing gives "." alone.
        dirs.emplace_back(dir.empty() ? std::string_view(".") : dir);
        if (colon == std::string_view::npos) {
            return dirs;
        }
        rest.remove_prefix(colon + 1);
    }
}

std::string find_in_path(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) {
        return "";
    }
    for (const std::string& dir : search_path()) {
        if (std::string found = find_in_directory(dir, name); !found.empty()) {
            return found;
        }
    }
    return "";
}

bool is_executable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool is_readable_regular_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

}  // namespace parcelon::platform
