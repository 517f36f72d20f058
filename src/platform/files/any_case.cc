#include "platform/files/any_case.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string_view>

#include "platform/files/file_identity.h"
#include "platform/files/files.h"

namespace parcelon::platform {

namespace {

// Measured on ext4 at 30,000 entries: a lookup of a name that is not there costs about as much
// (4 to 5 us) as reading 700 bytes of the directory (6 ms for its 1 MB).
constexpr int64_t kDirectoryBytesPerLookup = 700;
// Past this many letters (16 million spellings) the directory is read whatever its size.
constexpr size_t kMostLetters = 24;

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::vector<size_t> letters_of(const std::string& name) {
    std::vector<size_t> at;
    for (size_t i = 0; i < name.size(); ++i) {
        if (is_letter(name[i])) {
            at.push_back(i);
        }
    }
    return at;
}

// Hands `look` each spelling of `name`'s letters, in byte order (upper case first), until it
// returns true; true then.
template <class Look>
bool each_spelling(const std::string& name, const std::vector<size_t>& letters, Look look) {
    std::string spelling = name;
    const size_t count = letters.size();
    for (uint64_t lower = 0; lower < (uint64_t{1} << count); ++lower) {
        // The leftmost letter is the highest bit, so that the spellings come in byte order.
        for (size_t k = 0; k < count; ++k) {
            const char upper = static_cast<char>(name[letters[k]] & ~0x20);
            spelling[letters[k]] =
                (lower >> (count - 1 - k) & 1) != 0 ? static_cast<char>(upper | 0x20) : upper;
        }
        if (look(spelling)) {
            return true;
        }
    }
    return false;
}

// A plain name of few enough letters that its spellings can be counted.
bool can_look_up(const std::string& name, size_t letters) {
    return !name.empty() && name.find('/') == std::string::npos && letters <= kMostLetters;
}

// A read of some 120 entries of 12-letter names: a few tens of microseconds for those who wait.
constexpr size_t kListingBlock = 4096;

// Adds the folded_hash() of each entry of a block of the directory as the system laid it out;
// false for a block that does not hold whole entries.
bool hash_block(const char* block, ssize_t length, std::vector<uint64_t>& hashes) {
    for (ssize_t at = 0; at < length;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(block + at);
        if (entry->d_reclen == 0 || at + entry->d_reclen > length) {
            return false;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            hashes.push_back(folded_hash(name));
        }
        at += entry->d_reclen;
    }
    return true;
}

}  // namespace

int read_folded_hashes(std::vector<uint64_t>& hashes, const std::atomic<bool>* stop) {
    hashes.clear();
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    alignas(struct dirent64) char block[kListingBlock];
    int result = 0;
    for (;;) {
        const ssize_t got = getdents64(fd, block, sizeof block);
        if (got <= 0) {
            result = got < 0 ? errno : 0;
            break;
        }
        if (!hash_block(block, got, hashes)) {
            result = EIO;
            break;
        }
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            result = ECANCELED;
            break;
        }
    }
    ::close(fd);
    if (result != 0) {
        hashes.clear();
        return result;
    }
    std::sort(hashes.begin(), hashes.end());
    return 0;
}

CaseCheck case_check_for(const std::string& name) {
    const size_t letters = letters_of(name).size();
    struct stat directory;
    if (!can_look_up(name, letters) || stat(".", &directory) != 0) {
        return CaseCheck::kRead;
    }
    const int64_t lookups = int64_t{1} << letters;
    return lookups * kDirectoryBytesPerLookup < static_cast<int64_t>(directory.st_size)
               ? CaseCheck::kLookUp
               : CaseCheck::kRead;
}

std::string first_spelling_there(const std::string& name) {
    const std::vector<size_t> letters = letters_of(name);
    std::string found;
    if (can_look_up(name, letters.size())) {
        each_spelling(name, letters, [&found](const std::string& spelling) {
            struct stat st;
            if (lstat(spelling.c_str(), &st) != 0) {
                return false;
            }
            found = spelling;
            return true;
        });
    }
    return found;
}

bool exists_in_any_case(const std::string& name) {
    // find_file() looks the spellings up or reads the directory, whichever costs less.
    FileIdentity found;
    return identify_file(name, found) != ENOENT;
}

}  // namespace parcelon::platform
