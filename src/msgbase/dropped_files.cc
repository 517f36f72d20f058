/*
 * Matches the files of dropped messages against a directory listing, and tells which names
 * messages still carry. DroppedFiles gathers names through add(), and seal() must sort them before
 * offer() can search by halving. What a listing finds goes into found_, which runs parallel to
 * names_, so whatever moves a name must move its record too. KeptNames gives a quick answer from
 * bits alone, while the two names_in functions read the headers of a set of messages for a certain
 * one.
 */
#include "msgbase/dropped_files.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "msgbase/index_entries.h"
#include "msgbase/sequential_reader.h"
#include "platform/files/files.h"
#include "support/text.h"

namespace parcelon::msgbase {

using support::upper_letter;

bool DroppedFiles::upper_name(std::string_view name, Name& upper) {
    if (name.empty() || name.size() > kNameLength) {
        return false;
    }
    // The zeros after a shorter name let before() compare all 12 bytes: they put "AB" ahead of
    // "ABC" and leave no stray bytes to make equal names differ.
    std::memset(upper.text, 0, sizeof upper.text);
    for (size_t i = 0; i < name.size(); ++i) {
        upper.text[i] = upper_letter(name[i]);
    }
    return true;
}

bool DroppedFiles::before(const Name& a, const Name& b) {
    return std::memcmp(a.text, b.text, kNameLength) < 0;
}

std::string DroppedFiles::text(const Name& name) {
    // A name of the full 12 characters has no NUL after it, so the length is bounded by the field.
    return std::string(name.text, strnlen(name.text, kNameLength));
}

std::string DroppedFiles::name(size_t i) const {
    return text(names_[i]);
}

void DroppedFiles::reserve(size_t names) {
    names_.reserve(names);
}

void DroppedFiles::add(std::string_view name) {
    Name upper;
    if (upper_name(name, upper)) {
        names_.push_back(upper);
    }
}

void DroppedFiles::seal() {
    std::sort(names_.begin(), names_.end(), before);
    // Two names are the same when neither sorts before the other. The erase below relies on the
    // sort, as std::unique drops only neighbouring repeats.
    const auto same = [](const Name& a, const Name& b) { return !before(a, b) && !before(b, a); };
    names_.erase(std::unique(names_.begin(), names_.end(), same), names_.end());
    // Sorting and erasing change the indexes, so earlier findings would belong to the wrong names.
    found_.clear();
}

bool DroppedFiles::offer(std::string_view entry, bool regular, uint64_t inode) {
    Name key;
    if (!upper_name(entry, key)) {
        return false;
    }
    const auto at = std::lower_bound(names_.begin(), names_.end(), key, before);
    // lower_bound gives the first name not before the key; it is a match only if the key is not
    // before that name either.
    if (at == names_.end() || before(key, *at)) {
        return false;
    }
    // The records are made at the first match, so a listing that matches nothing leaves found_
    // empty and costs no memory.
    if (found_.size() != names_.size()) {
        found_.assign(names_.size(), Found{});
    }
    Found& found = found_[static_cast<size_t>(at - names_.begin())];
    // The spelling is kept as one bit for each character in lower case, and 12 characters fit in
    // 16 bits. For "aB.txt" bits 0, 3, 4 and 5 are set, which makes 57.
    uint16_t lower = 0;
    for (size_t i = 0; i < entry.size(); ++i) {
        if (entry[i] >= 'a' && entry[i] <= 'z') {
            lower = static_cast<uint16_t>(lower | (1u << i));
        }
    }
    // Two spellings first differ at a letter, and the one with it in upper case comes first.
    const unsigned differ = lower ^ found.lower;
    // differ & -differ leaves the lowest differing bit, the first character spelt differently.
    // With "Ab" held (2) and "aB" offered (1), differ is 3 and its lowest bit 1 is set in the
    // offer, so "Ab" stays. The same spelling again changes nothing.
    if (found.listed == 0 || (differ != 0 && (lower & (differ & -differ)) == 0)) {
        found = Found{{static_cast<uint32_t>(inode), static_cast<uint32_t>(inode >> 32)},
                      lower,
                      1,
                      static_cast<uint8_t>(regular ? 1 : 0)};
    }
    return true;
}

void DroppedFiles::forget_listing() {
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<Found>().swap(found_);
}

void DroppedFiles::spare(const std::vector<std::string>& names) {
    size_t kept = 0;
    for (size_t i = 0; i < names_.size(); ++i) {
        if (std::binary_search(names.begin(), names.end(), text(names_[i]))) {
            continue;
        }
        // Records move down in place. kept never passes i, so nothing is overwritten before it is
        // read, and the names stay sorted for later searches.
        names_[kept] = names_[i];
        if (!found_.empty()) {
            found_[kept] = found_[i];
        }
        ++kept;
    }
    names_.resize(kept);
    if (!found_.empty()) {
        found_.resize(kept);
    }
}

void DroppedFiles::for_each_listed(
    const std::function<void(const std::string& name, const std::string& entry, bool regular,
                             uint64_t inode)>& visit) const {
    for (size_t i = 0; i < found_.size(); ++i) {
        const Found& found = found_[i];
        if (found.listed == 0) {
            continue;
        }
        const std::string name = text(names_[i]);
        std::string entry = name;
        for (size_t at = 0; at < entry.size(); ++at) {
            if ((found.lower >> at) & 1u) {
                // Adding 32 turns an ASCII capital into its small letter, 'A' (65) into 'a' (97).
                // offer() sets bits only for such letters, so digits and dots are untouched.
                entry[at] = static_cast<char>(entry[at] + 32);
            }
        }
        // The high half is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined.
        visit(name, entry, found.regular != 0,
              found.inode[0] | (static_cast<uint64_t>(found.inode[1]) << 32));
    }
}

int list_dropped(DroppedFiles& dropped) {
    // Without this, entries of an earlier listing would compete with the new ones and could
    // outlive their files.
    dropped.forget_listing();
    return platform::list_directory(
        [&dropped](std::string_view name, bool regular, uint64_t inode) {
            dropped.offer(name, regular, inode);
        });
}

namespace {

// The folded hash's bits mixed (the finalizer of splitmix64), so that every probe's bits are
// as good as any.
uint64_t mixed_hash(std::string_view name) {
    uint64_t x = platform::folded_hash(name);
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

}  // namespace

void KeptNames::add(std::string_view name) {
    if (bits_.empty()) {
        bits_.assign(kBits / 64, 0);
    }
    const uint64_t hash = mixed_hash(name);
    // An odd step shares no factor with the power-of-two bit count, so the eight probes fall on
    // different bits. Starting at 5 with step 3 they would be 5, 8, 11 and so on up to 26.
    // none_is() must derive its probes in exactly this way.
    const uint64_t step = (hash >> 32) | 1;
    for (int i = 0; i < kProbes; ++i) {
        const uint64_t bit = (hash + static_cast<uint64_t>(i) * step) & (kBits - 1);
        bits_[bit / 64] |= uint64_t{1} << (bit % 64);
    }
}

bool KeptNames::none_is(std::string_view name) const {
    // Before the first add() there are no words to index.
    if (bits_.empty()) {
        return true;
    }
    const uint64_t hash = mixed_hash(name);
    const uint64_t step = (hash >> 32) | 1;
    for (int i = 0; i < kProbes; ++i) {
        const uint64_t bit = (hash + static_cast<uint64_t>(i) * step) & (kBits - 1);
        // add() sets all eight bits of a name, so a single clear one proves that it was not added.
        // All eight set may be the work of other names together.
        if ((bits_[bit / 64] & (uint64_t{1} << (bit % 64))) == 0) {
            return true;
        }
    }
    return false;
}

namespace {

// Of `names`, those a message of the set whose index and data file are `index_name` and
// `data_name` names (see names_in_rebuild).
int names_in_set(const std::string& index_name, const std::string& data_name,
                 const std::vector<std::string>& names, std::vector<std::string>& named) {
    named.clear();
    if (names.empty()) {
        return kOk;
    }
    IndexEntries index;
    int result = index.open(index_name);
    // Only a missing index counts as no set; a data file missing beside an index is returned as an
    // error.
    if (result == ENOENT) {
        return kOk;  // no set
    }
    platform::BinaryFile data;
    if (result == 0) {
        result = data.open_read(data_name);
    }
    if (result != 0) {
        return result;
    }
    SequentialReader reader(data);
    // Flags by position keep the output in the order of `names` and list a name once, however many
    // messages carry it.
    std::vector<bool> found(names.size());
    std::string_view header;
    std::string file;
    for (int64_t position = 0; index.next_position(position);) {
        result = reader.header_bytes(position, header);
        // Unlike pass_headers(), an unreadable header ends the pass with an error. `named` is
        // filled only after the loop, so it is still empty then.
        if (result != kOk) {
            return result;
        }
        file.assign(MSGHEADER::stored_file_name(header));
        std::transform(file.begin(), file.end(), file.begin(), upper_letter);
        const auto at = std::lower_bound(names.begin(), names.end(), file);
        if (at != names.end() && *at == file) {
            found[static_cast<size_t>(at - names.begin())] = true;
        }
    }
    // The loop also stops when the index fails, so the error has to be asked for before the result
    // counts as complete.
    if (index.error() != 0) {
        return index.error();
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (found[i]) {
            named.push_back(names[i]);
        }
    }
    return kOk;
}

}  // namespace

int names_in_rebuild(const std::vector<std::string>& names, std::vector<std::string>& named) {
    const FileSet rebuild = rebuild_set();
    return names_in_set(platform::exact_name(rebuild.ndx), platform::exact_name(rebuild.dat), names,
                        named);
}

int names_in_base(const std::vector<std::string>& names, std::vector<std::string>& named) {
    const FileSet live = live_set();
    return names_in_set(live.ndx, live.dat, names, named);
}

}  // namespace parcelon::msgbase
