#include <algorithm>
#include <cerrno>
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
    length = file.size();
    return length < 0 ? errno : kOk;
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

// True when the complete message at `position` was written by an append: a numbered header
// ending in "Pass." whose BLOCKS fit the file.
bool whole_message_at(const platform::BinaryFile& data, int64_t length, int64_t position) {
    MSGHEADER header;
    if (READHEADER(data, position, header) != kOk || header.ENDMARK != "Pass.") {
        return false;
    }
    const std::string number = support::trim_right(header.MSGNUM);
    return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos &&
           extent_of(data, length, position).kind == Extent::kWhole;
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

}  // namespace

int mend_tail(const FileSet& set, Mended& mended) {
    mended = {};
    platform::BinaryFile index;
    int64_t index_length = 0;
    bool no_index = false;
    int result = open_existing(index, set.ndx, index_length, no_index);
    if (result != kOk || no_index) {
        // Without an index there is no base to mend: an append creates one.
        return result;
    }
    platform::BinaryFile data;
    int64_t length = 0;
    bool no_data = false;
    result = open_existing(data, set.dat, length, no_data);
    if (result != kOk) {
        return result;
    }

    // Entries at the end whose message runs past the end of the data are what a crash leaves
    // when the disk kept the index but not all of the data; the next append would put a
    // message under them. Without a data file there is nothing to measure them against.
    int64_t entries = index_length / static_cast<int64_t>(kEntrySize);
    Extent last{Extent::kUnknown, 0};  // of the last entry's message
    while (entries > 0 && !no_data) {
        int64_t position = -1;
        result = read_entry(index, entries - 1, position);
        if (result != kOk) {
            return result;
        }
        last = extent_of(data, length, position);
        if (last.kind != Extent::kPastEnd) {
            break;
        }
        --entries;
        ++mended.dropped;
    }
    const int64_t whole = entries * static_cast<int64_t>(kEntrySize);
    bool index_changed = index_length != whole;
    if (index_changed) {
        result = index.truncate(whole);
        if (result != 0) {
            return result;
        }
        mended.cut += index_length % static_cast<int64_t>(kEntrySize);
    }

    // Where the last whole message ends. Messages are appended in index order, so that is the
    // end of the last indexed one: only its header and the bytes after it are read, however
    // large the base, since every start and every posting mends. With no message indexed, or
    // the last one damaged, the end is unknown and the data is left as it is; the readers pass
    // over data no entry names.
    const bool end_known = !no_data && entries > 0 && last.kind == Extent::kWhole;
    int64_t end = end_known ? std::max(kFirstMessage, last.end) : kFirstMessage;
    if (end_known) {
        std::string restored;
        while (end + static_cast<int64_t>(kHeaderSize) - 1 <= length &&
               whole_message_at(data, length, end)) {
            restored += NDXENTRY(end);
            ++mended.restored;
            end = extent_of(data, length, end).end;
        }
        if (!restored.empty()) {
            result = index.write_at(whole + 1, restored);
            if (result != 0) {
                return result;
            }
            index_changed = true;
        }
        if (end - 1 < length) {
            result = data.truncate(end - 1);
            if (result == 0) {
                result = data.sync();
            }
            if (result != 0) {
                return result;
            }
            mended.cut += length - (end - 1);
        }
    }
    return index_changed ? index.sync() : kOk;
}

}  // namespace parcelon::msgbase
