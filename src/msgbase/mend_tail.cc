#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <string>

#include "msgbase/msgbase.h"
#include "platform/files/files.h"
#include "support/text.h"

namespace parcelon::msgbase {

namespace {

// Opens a file of the set for mending; a missing file needs none (`missing` is set).
int open_existing(platform::BinaryFile& file, const std::string& name, int64_t& length,
                  bool& missing) {
    missing = false;
    const int result = file.open(name, false);
    if (result == ENOENT) {
        missing = true;
        return kOk;
    }
    if (result != 0) {
        return result;
    }
    return file.size(length);
}

// How far the message at `position` of a data file of `length` bytes reaches.
struct Extent {
    enum { kWhole, kPastEnd, kUnknown } kind;
    int64_t end;  // the byte after the message, for kWhole
};

Extent extent_of(const platform::BinaryFile& data, int64_t length, int64_t position) {
    if (position < kFirstMessage) {
        return {Extent::kUnknown, 0};
    }
    if (position + static_cast<int64_t>(kHeaderSize) - 1 > length) {
        return {Extent::kPastEnd, 0};
    }
    MSGHEADER header;
    if (READHEADER(data, position, header) != kOk) {
        return {Extent::kUnknown, 0};
    }
    const int blocks = blocks_of(header);
    if (blocks < 1) {
        return {Extent::kUnknown, 0};
    }
    const int64_t end = position + static_cast<int64_t>(blocks) * kBlockSize;
    return end - 1 <= length ? Extent{Extent::kWhole, end} : Extent{Extent::kPastEnd, 0};
}

// The number in a header's MSGNUM as an append writes it (digits, blank-padded), or -1.
int64_t number_of(const MSGHEADER& header) {
    const std::string number = support::trim_right(header.MSGNUM);
    if (number.empty() || number.size() > 6 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stoll(number);
}

// True when the complete message at `position` was written by an append: a numbered header
// ending in "Pass." whose BLOCKS fit the file.
bool whole_message_at(const platform::BinaryFile& data, int64_t length, int64_t position) {
    MSGHEADER header;
    if (READHEADER(data, position, header) != kOk || header.ENDMARK != "Pass.") {
        return false;
    }
    return number_of(header) >= 0 && extent_of(data, length, position).kind == Extent::kWhole;
}

// The number of the message at `position`, or -1 when its header gives none.
int64_t number_at(const platform::BinaryFile& data, int64_t position) {
    MSGHEADER header;
    return READHEADER(data, position, header) == kOk ? number_of(header) : -1;
}

// The position the entry `n` (0-based) of the index points at.
int read_entry(const platform::BinaryFile& index, int64_t n, int64_t& position) {
    std::string entry;
    const int result = index.read_at(n * static_cast<int64_t>(kEntrySize) + 1, kEntrySize, entry);
    if (result != 0) {
        return result;
    }
    position = entry.size() == kEntrySize ? entry_position(entry) : -1;
    return kOk;
}

// The files of a set, open for mending (the counter only where it is mended too).
struct OpenSet {
    platform::BinaryFile index, data, counter;
    int64_t index_length = 0, length = 0, counter_length = 0;
    bool no_data = false;
    bool no_counter = true;
};

// What mending will change, worked out before anything is changed.
struct Repair {
    int64_t entries = 0;    // index entries that stay
    std::string restored;   // entries to add after them
    int64_t data_end = -1;  // the length the data is cut to; -1 leaves it
    int64_t last = -1;      // the number of the last message the index will name, if known
    std::string counter;    // the counter's new contents; empty leaves it
};

// A counter behind the last message is what a power cut leaves when the counter's new number
// had not reached the disk but the message had (an append does not wait for the counter's
// flush). Numbers rise along the data, so the last message the index names holds the highest
// one given: the counter is put to it, and no number is given twice. The counter is read as a
// posting reads it (no number reads 0). A counter ahead only skipped numbers and stays; one a
// posting refuses (a negative number), one longer than a counter, and a last message without a
// number are left as they are.
void plan_counter(const OpenSet& set, Repair& repair) {
    if (set.no_counter || repair.last < 0 || set.counter_length > int64_t{kCounterSize}) {
        return;
    }
    std::string stored;
    if (set.counter_length > 0 &&
        set.counter.read_at(1, static_cast<size_t>(set.counter_length), stored) != 0) {
        return;
    }
    const double given = stored.empty() ? 0 : std::nearbyint(support::read_number(stored));
    if (!std::isnan(given) && given >= 0 && given < static_cast<double>(repair.last)) {
        repair.counter = fit(std::to_string(repair.last), kCounterSize);
    }
}

// Works out the repair. Entries at the end whose message runs past the end of the data are
// what a crash leaves when the disk kept the index but not all of the data; the next append
// would put a message under them. Without a data file there is nothing to measure them against.
// kTooLarge when the set reaches where an append never puts a header: a base the door did not
// write, which mending would spoil.
int plan_repair(const OpenSet& set, Repair& repair, Mended& mended) {
    repair.entries = set.index_length / static_cast<int64_t>(kEntrySize);
    if (set.length > kPositionLimit - 2 + int64_t{kMaxBlocks} * int64_t{kBlockSize}) {
        return kTooLarge;
    }
    Extent last{Extent::kUnknown, 0};  // of the last entry's message
    while (repair.entries > 0 && !set.no_data) {
        int64_t position = -1;
        const int result = read_entry(set.index, repair.entries - 1, position);
        if (result != kOk) {
            return result;
        }
        if (position >= kPositionLimit) {
            return kTooLarge;
        }
        last = extent_of(set.data, set.length, position);
        if (last.kind != Extent::kPastEnd) {
            break;
        }
        --repair.entries;
        ++mended.dropped;
    }
    // Where the last whole message ends. Messages are appended in index order, so that is the
    // end of the last indexed one: only its header and the bytes after it are read, however
    // large the base, since every start and every posting mends. With no message indexed, or
    // the last one damaged, the end is unknown and the data is left as it is; the readers pass
    // over data no entry names.
    if (set.no_data || repair.entries == 0) {
        return kOk;
    }
    int64_t last_position = -1;
    const int result = read_entry(set.index, repair.entries - 1, last_position);
    if (result != kOk) {
        return result;
    }
    repair.last = number_at(set.data, last_position);
    if (last.kind != Extent::kWhole) {
        return kOk;
    }
    int64_t end = std::max(kFirstMessage, last.end);
    while (end - 1 < set.length) {
        if (end >= kPositionLimit) {
            return kTooLarge;  // no append starts there
        }
        if (end + static_cast<int64_t>(kHeaderSize) - 1 > set.length ||
            !whole_message_at(set.data, set.length, end)) {
            break;
        }
        repair.restored += NDXENTRY(end);
        repair.last = number_at(set.data, end);
        ++mended.restored;
        end = extent_of(set.data, set.length, end).end;
    }
    if (end - 1 < set.length) {
        repair.data_end = end - 1;
        mended.cut += set.length - repair.data_end;
    }
    mended.restores_at = end;
    return kOk;
}

int apply_repair(OpenSet& set, const Repair& repair) {
    const int64_t whole = repair.entries * static_cast<int64_t>(kEntrySize);
    const bool index_changed = set.index_length != whole || !repair.restored.empty();
    int result = set.index_length != whole ? set.index.truncate(whole) : 0;
    if (result == 0 && !repair.restored.empty()) {
        result = set.index.write_at(whole + 1, repair.restored);
    }
    if (result == 0 && repair.data_end >= 0) {
        result = set.data.truncate(repair.data_end);
        if (result == 0) {
            result = set.data.sync();
        }
    }
    if (result == 0 && index_changed) {
        result = set.index.sync();
    }
    // Not flushed: lost in another power cut, it is put right again by the next mending, from
    // the same message, which is on the disk.
    if (result == 0 && !repair.counter.empty()) {
        result = set.counter.write_at(1, repair.counter);
    }
    return result;
}

}  // namespace

int mend_tail(const FileSet& files, Mended& mended) {
    mended = {};
    OpenSet set;
    bool no_index = false;
    int result = open_existing(set.index, files.ndx, set.index_length, no_index);
    if (result != kOk || no_index) {
        // Without an index there is no base to mend: an append creates one.
        return result;
    }
    result = open_existing(set.data, files.dat, set.length, set.no_data);
    if (result == kOk) {
        result = open_existing(set.counter, files.cnt, set.counter_length, set.no_counter);
    }
    if (result != kOk) {
        return result;
    }
    Repair repair;
    result = plan_repair(set, repair, mended);
    if (result != kOk) {
        mended = {};
        return result;
    }
    plan_counter(set, repair);
    mended.counter = !repair.counter.empty();
    mended.cut += set.index_length % static_cast<int64_t>(kEntrySize);
    return apply_repair(set, repair);
}

int check_limits(const FileSet& files) {
    OpenSet set;
    bool no_index = false;
    int result = open_existing(set.index, files.ndx, set.index_length, no_index);
    if (result == kOk && !no_index) {
        result = open_existing(set.data, files.dat, set.length, set.no_data);
    }
    if (result != kOk || no_index) {
        return result;
    }
    Repair repair;
    Mended mended;
    return plan_repair(set, repair, mended);
}

}  // namespace parcelon::msgbase
