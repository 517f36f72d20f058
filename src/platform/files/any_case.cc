#include "platform/files/any_case.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <limits>
#include <string_view>

#include "platform/files/file_identity.h"
#include "platform/files/files.h"
#include "platform/process/background.h"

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

// Spelling number `number` of `name`'s letters into `spelling` (a copy of `name`): numbered in
// byte order, upper case first, the leftmost letter being the highest bit.
void spell(const std::string& name, const std::vector<size_t>& letters, uint64_t number,
           std::string& spelling) {
    const size_t count = letters.size();
    for (size_t k = 0; k < count; ++k) {
        const char upper = static_cast<char>(name[letters[k]] & ~0x20);
        spelling[letters[k]] =
            (number >> (count - 1 - k) & 1) != 0 ? static_cast<char>(upper | 0x20) : upper;
    }
}

bool entry_there(const std::string& spelling) {
    struct stat st;
    return lstat(spelling.c_str(), &st) == 0;
}

using Lookup = std::function<bool(const std::string& spelling)>;

constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

// The lookups of one name's spellings, shared by the threads that call look(): each takes the
// next run of spellings in byte order, and none goes on past a spelling already found, so that
// once all have returned every spelling before the first one found has been looked up.
class SpellingSearch {
  public:
    SpellingSearch(const std::string& name, const std::vector<size_t>& letters, uint64_t from,
                   const Lookup& there)
        : name_(name),
          letters_(letters),
          there_(there),
          next_(from),
          count_(uint64_t{1} << letters.size()) {}

    void look() {
        std::string spelling = name_;
        for (;;) {
            const uint64_t start = next_.fetch_add(kRun, std::memory_order_relaxed);
            const uint64_t end = std::min(count_, start + kRun);
            for (uint64_t number = start; number < end && number < found(); ++number) {
                spell(name_, letters_, number, spelling);
                if (there_(spelling)) {
                    offer(number);
                    break;
                }
            }
            if (end >= count_ || end >= found()) {
                return;
            }
        }
    }

    // The first spelling found, by number; kNone when none is there.
    uint64_t found() const { return found_.load(std::memory_order_acquire); }

  private:
    // Few enough that a thread seldom looks past the first spelling found, enough that handing
    // them out costs next to nothing beside the lookups.
    static constexpr uint64_t kRun = 4;

    void offer(uint64_t number) {
        uint64_t held = found_.load(std::memory_order_relaxed);
        while (number < held && !found_.compare_exchange_weak(held, number)) {
        }
    }

    const std::string& name_;
    const std::vector<size_t>& letters_;
    const Lookup& there_;
    std::atomic<uint64_t> next_;
    std::atomic<uint64_t> found_{kNone};
    const uint64_t count_;
};

// The threads that share the lookups, the caller's among them, where the door may run on more
// than one processor. Four, also on two processors, where two threads often stay on one of
// them for the whole search: the 2,048 spellings of an 11-letter name, looked up before, took
// 0.71 ms alone, 0.73 ms with two threads and 0.43 to 0.48 ms with three or four.
constexpr int kMostThreads = 4;

int threads_to_share() {
    cpu_set_t allowed;
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 1
               ? kMostThreads
               : 1;
}

// The first spellings are looked up on the caller's thread and timed; helpers are started only
// where the rest would take longer than this alone. A lookup of a name the system has looked up
// lately takes a fraction of a microsecond, a first lookup in a large directory several: the
// cost of the first ones tells which it is. Beside 60,000 files the 2,048 spellings of an
// 11-letter name took 0.76 ms alone and 0.56 ms shared where looked up before, 9.9 and 5.6 ms
// where new; a new 6-letter name's 64 took 0.24 ms either way, so they are left to one thread.
constexpr uint64_t kTimedLookups = 4;
constexpr std::chrono::microseconds kWorthSharing{400};

// Looks the spellings from `from` on up with `threads` threads in all (the caller's among
// them); a helper that cannot be started leaves its share to the others.
uint64_t look_up_shared(const std::string& name, const std::vector<size_t>& letters,
                        uint64_t from, int threads, const Lookup& there) {
    SpellingSearch search(name, letters, from, there);
    std::array<Background, kMostThreads - 1> helpers;
    for (int i = 0; i + 1 < std::min(threads, kMostThreads); ++i) {
        if (!helpers[static_cast<size_t>(i)].start([&search] { search.look(); })) {
            break;
        }
    }
    search.look();
    for (Background& helper : helpers) {
        helper.wait();
    }
    return search.found();
}

// The number of the first spelling of `name` there, kNone when none is; `threads` as for
// first_spelling_there().
uint64_t first_there(const std::string& name, const std::vector<size_t>& letters, int threads,
                     const Lookup& there) {
    const uint64_t count = uint64_t{1} << letters.size();
    uint64_t number = 0;
    if (threads == 0) {
        std::string spelling = name;
        const auto start = std::chrono::steady_clock::now();
        for (; number < count && number < kTimedLookups; ++number) {
            spell(name, letters, number, spelling);
            if (there(spelling)) {
                return number;
            }
        }
        const auto took = std::chrono::steady_clock::now() - start;
        threads = number < count && took * (count - number) / number > kWorthSharing
                      ? threads_to_share()
                      : 1;
    }
    return number < count ? look_up_shared(name, letters, number, threads, there) : kNone;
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

std::string first_spelling_there(const std::string& name, int threads) {
    return first_spelling_where(name, threads, entry_there);
}

std::string first_spelling_where(const std::string& name, int threads,
                                 const std::function<bool(const std::string& spelling)>& there) {
    const std::vector<size_t> letters = letters_of(name);
    if (!can_look_up(name, letters.size())) {
        return {};
    }
    const uint64_t number = first_there(name, letters, threads, there);
    if (number == kNone) {
        return {};
    }
    std::string found = name;
    spell(name, letters, number, found);
    return found;
}

bool exists_in_any_case(const std::string& name) {
    // find_file() looks the spellings up or reads the directory, whichever costs less.
    FileIdentity found;
    return identify_file(name, found) != ENOENT;
}

}  // namespace parcelon::platform
