// Whether the current directory has an entry of a name in any letter case, without reading the
// whole directory where that costs more: a name of a few letters has few spellings, and each is
// looked up on its own, where a directory of thousands of files takes milliseconds to read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace parcelon::platform {

// How the question is answered: each spelling looked up by name, or the directory read whole.
enum class CaseCheck { kLookUp, kRead };

// The cheaper way for `name` in the current directory now: a lookup of each spelling of its
// letters a-z (two for each letter) where they are fewer than the directory's size could hold
// entries for the cost of one lookup, else one read of the directory.
CaseCheck case_check_for(const std::string& name);

// The first spelling of `name` in byte order (upper case before lower) that is an entry of the
// current directory, each spelling looked up by name; empty when none is. find_file() answers
// so where case_check_for() says kLookUp. Where the lookups would take long (many spellings, or
// a large directory whose entries the system has not looked up lately), four threads share
// them where the door may use more than one processor; `threads` sets how many instead (0:
// chosen so).
std::string first_spelling_there(const std::string& name, int threads = 0);
// The same search with `there` (called from any of the threads) telling whether a spelling is
// an entry, in place of a lookup in the current directory.
std::string first_spelling_where(const std::string& name, int threads,
                                 const std::function<bool(const std::string& spelling)>& there);

// True when an entry of the current directory (a file, a link, a directory, anything) has
// `name` with any letters a-z in either case, as find_file() would find it, or when an entry
// cannot be told absent (a lookup that fails for another reason than "no such entry").
bool exists_in_any_case(const std::string& name);

// The folded_hash() of every entry of the current directory, read in one pass and sorted: to
// ask later, without reading the directory again, whether some entry may have a name in any
// letter case. Read in small blocks, since each read of a directory keeps others from making,
// removing or renaming entries in it until it returns. Returns 0 or an errno value (nothing is
// listed then); ECANCELED when `stop` (read from another thread) was set before the end.
int read_folded_hashes(std::vector<uint64_t>& hashes, const std::atomic<bool>* stop = nullptr);

}  // namespace parcelon::platform
