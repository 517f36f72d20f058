#include "msgbase/dropped_files.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "msgbase/index_entries.h"
#include "msgbase/sequential_reader.h"
#include "platform/files/files.h"

namespace parcelon::msgbase {

namespace {

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

}  // namespace

bool DroppedFiles::upper_record(std::string_view name, Record& record) {
    if (name.empty() || name.size() > kNameLength) {
        return false;
    }
    std::memset(&record, 0, sizeof record);
    for (size_t i = 0; i < name.size(); ++i) {
        record.name[i] = upper(name[i]);
    }
    return true;
}

bool DroppedFiles::before(const Record& a, const Record& b) {
    return std::memcmp(a.name, b.name, kNameLength) < 0;
}

std::string DroppedFiles::name(size_t i) const {
    const Record& record = records_[i];
    return std::string(record.name, strnlen(record.name, kNameLength));
}

std::string DroppedFiles::spelt(const Record& record) {
    std::string entry(record.name, strnlen(record.name, kNameLength));
    for (size_t i = 0; i < entry.size(); ++i) {
        if ((record.lower >> i) & 1u) {
            entry[i] = static_cast<char>(entry[i] + 32);
        }
    }
    return entry;
}

void DroppedFiles::reserve(size_t names) {
    records_.reserve(names);
}

void DroppedFiles::add(std::string_view name) {
    Record record;
    if (upper_record(name, record)) {
        records_.push_back(record);
    }
}

void DroppedFiles::seal() {
    std::sort(records_.begin(), records_.end(), before);
    const auto same = [](const Record& a, const Record& b) {
        return !before(a, b) && !before(b, a);
    };
    records_.erase(std::unique(records_.begin(), records_.end(), same), records_.end());
}

bool DroppedFiles::offer(std::string_view entry, bool regular, uint64_t inode) {
    Record key;
    if (!upper_record(entry, key)) {
        return false;
    }
    const auto found = std::lower_bound(records_.begin(), records_.end(), key, before);
    if (found == records_.end() || before(key, *found)) {
        return false;
    }
    uint16_t lower = 0;
    for (size_t i = 0; i < entry.size(); ++i) {
        if (entry[i] >= 'a' && entry[i] <= 'z') {
            lower = static_cast<uint16_t>(lower | (1u << i));
        }
    }
    // Two spellings first differ at a letter, and the one with it in upper case comes first.
    const unsigned differ = lower ^ found->lower;
    const bool first = found->listed == 0 || (differ != 0 && (lower & (differ & -differ)) == 0);
    if (first) {
        found->lower = lower;
        found->listed = 1;
        found->regular = regular ? 1 : 0;
        found->inode = inode;
    }
    return true;
}

void DroppedFiles::forget_listing() {
    for (Record& record : records_) {
        record.listed = 0;
        record.lower = 0;
    }
}

void DroppedFiles::spare(const std::vector<std::string>& names) {
    std::erase_if(records_, [&names](const Record& record) {
        const std::string name(record.name, strnlen(record.name, kNameLength));
        return std::binary_search(names.begin(), names.end(), name);
    });
}

void DroppedFiles::for_each_listed(
    const std::function<void(const std::string& name, const std::string& entry, bool regular,
                             uint64_t inode)>& visit) const {
    for (const Record& record : records_) {
        if (record.listed != 0) {
            visit(std::string(record.name, strnlen(record.name, kNameLength)), spelt(record),
                  record.regular != 0, record.inode);
        }
    }
}

int list_dropped(DroppedFiles& dropped) {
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
    const uint64_t step = (hash >> 32) | 1;
    for (int i = 0; i < kProbes; ++i) {
        const uint64_t bit = (hash + static_cast<uint64_t>(i) * step) & (kBits - 1);
        bits_[bit / 64] |= uint64_t{1} << (bit % 64);
    }
}

bool KeptNames::none_is(std::string_view name) const {
    if (bits_.empty()) {
        return true;
    }
    const uint64_t hash = mixed_hash(name);
    const uint64_t step = (hash >> 32) | 1;
    for (int i = 0; i < kProbes; ++i) {
        const uint64_t bit = (hash + static_cast<uint64_t>(i) * step) & (kBits - 1);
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
    std::vector<bool> found(names.size());
    std::string_view header;
    std::string file;
    for (int64_t position = 0; index.next_position(position);) {
        result = reader.header_bytes(position, header);
        if (result != kOk) {
            return result;
        }
        std::string_view stored = MSGHEADER::stored_field(header, &MSGHEADER::FILENAME);
        while (!stored.empty() && stored.back() == ' ') {
            stored.remove_suffix(1);
        }
        file.assign(stored);
        std::transform(file.begin(), file.end(), file.begin(), upper);
        const auto at = std::lower_bound(names.begin(), names.end(), file);
        if (at != names.end() && *at == file) {
            found[static_cast<size_t>(at - names.begin())] = true;
        }
    }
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
    return names_in_set(platform::exact_name(rebuild.ndx), platform::exact_name(rebuild.dat),
                        names, named);
}

int names_in_base(const std::vector<std::string>& names, std::vector<std::string>& named) {
    const FileSet live = live_set();
    return names_in_set(live.ndx, live.dat, names, named);
}

}  // namespace parcelon::msgbase
