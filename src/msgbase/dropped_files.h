// What a purge keeps of the file names while it rebuilds a base of tens of thousands of
// messages: the dropped messages' files as a sorted table of fixed records, each holding what
// the directory listing found of its file, and the kept messages' files as a filter of a fixed
// size, settled by a pass over the rebuilt headers where it cannot answer for sure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/msgbase.h"

namespace parcelon::msgbase {

// The files of the dropped messages, each once, in upper case and byte order, with what a
// listing of the directory found under each name in any letter case: 12 bytes a name while the
// base is rebuilt, 24 once the directory is read.
class DroppedFiles {
  public:
    // Room for `names` names, taken from the memory only as they come.
    void reserve(size_t names);
    // A board file name (1 to 12 characters, see support::is_board_file_name), before seal().
    void add(std::string_view name);
    // Sorts the names added and drops the repeats; then offer() and the rest may be asked.
    void seal();
    size_t size() const { return names_.size(); }
    // The name of record `i`, in upper case.
    std::string name(size_t i) const;

    // A directory entry, as list_directory() hands it: true when it is a dropped message's
    // file in some letter case, its record then taking it unless it holds an entry first in
    // byte order (the name exactly as the header's upper case, when that is there): the entry
    // find_file() gives.
    bool offer(std::string_view entry, bool regular, uint64_t inode);
    // What the offers found is forgotten, for a listing read anew.
    void forget_listing();
    // The names a kept message names too go (the file stays while it is a kept message's).
    // `names` in upper case and byte order.
    void spare(const std::vector<std::string>& names);

    // Every name whose file a listing found, in byte order: the name in upper case, the entry
    // as spelt on the disk, whether the listing says it is a regular file, and its inode.
    void for_each_listed(const std::function<void(const std::string& name, const std::string& entry,
                                                  bool regular, uint64_t inode)>& visit) const;

  private:
    static constexpr size_t kNameLength = kFileNameWidth;  // the longest name a message holds
    // The names are all the rebuild keeps; what a listing finds comes beside them only once the
    // rebuild's buffers are given back.
    struct Name {
        char text[kNameLength];  // upper case, NUL after a shorter name
    };
    struct Found {
        uint32_t inode[2];  // the entry's inode number, low half first (12 bytes, not 16)
        uint16_t lower;     // bit i: the entry has letter i in lower case
        uint8_t listed;     // a listing found an entry under the name
        uint8_t regular;    // that entry is a regular file
    };
    static_assert(sizeof(Name) == 12 && sizeof(Found) == 12, "the records' sizes as told above");
    static bool upper_name(std::string_view name, Name& upper);
    static bool before(const Name& a, const Name& b);
    static std::string text(const Name& name);
    std::vector<Name> names_;
    std::vector<Found> found_;  // one for each name once a listing began, else none
};

// Reads the current directory, offering every entry to `dropped`. Returns 0 or an errno value.
int list_dropped(DroppedFiles& dropped);

// The file names of the kept messages as a set of bits of a fixed size (a Bloom filter): its
// "none" is sure, its "maybe" a name to be looked for in the rebuilt headers, which for a name
// no kept message carries comes up about once in thirty million at 32,767 kept messages.
class KeptNames {
  public:
    void add(std::string_view name);
    // True when no name added is `name` in any letter case.
    bool none_is(std::string_view name) const;

  private:
    static constexpr size_t kBits = size_t{1} << 21;  // 256 KiB
    static constexpr int kProbes = 8;
    std::vector<uint64_t> bits_;  // empty until the first name
};

// Of `names` (upper case, byte order), those that a message of the rebuild set names, letter
// case aside, in `named` (the same order): one pass over its headers in index order, its files
// taken under exactly their names. No rebuild set (nothing kept) names nothing. Returns 0 or an
// error code.
int names_in_rebuild(const std::vector<std::string>& names, std::vector<std::string>& named);
// The same for the live base, whatever a message's status, under the base lock its caller holds.
int names_in_base(const std::vector<std::string>& names, std::vector<std::string>& named);

}  // namespace parcelon::msgbase
