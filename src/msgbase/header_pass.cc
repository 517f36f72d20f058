/*
 * Copies the live index into memory, opens the data file beside it, and walks the headers the
 * entries point to. take_live_base() fetches the pair and pass_headers() works from that copy
 * alone, so entries added to the index afterwards are not seen. for_each_header() runs one after
 * the other.
 */
#include "msgbase/header_pass.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "msgbase/msgbase.h"
#include "msgbase/sequential_reader.h"
#include "platform/files/files.h"
#include "platform/files/regular_file.h"

namespace parcelon::msgbase {

namespace {

// The index's whole entries as stored; a torn tail shorter than an entry is no entry.
int read_entries(const std::string& name, std::string& entries) {
    platform::BinaryFile index;
    int result = index.open_read(name);
    if (result != 0) {
        return result;
    }
    int64_t length = 0;
    result = index.size(length);
    if (result != 0) {
        return result;
    }
    result = index.read_at(1, static_cast<size_t>(length), entries);
    // The division rounds down to whole entries: if an entry took 5 bytes, 23 bytes would be cut
    // to 20.
    entries.resize(entries.size() / kEntrySize * kEntrySize);
    return result;
}

}  // namespace

size_t LiveBase::count() const {
    return entries.size() / kEntrySize;
}

int take_live_base(BaseLock lock, LiveBase& base) {
    // A reused `base` is emptied first, so that every early return leaves it absent.
    base.present = false;
    base.entries.clear();
    base.data.close();
    const FileSet live = live_set();
    // Without a base there is nothing to lock either.
    if (platform::check_regular_file(live.dat) == ENOENT) {
        return kOk;
    }
    // Declared at function level, so that a lock taken below is held until both files are read and
    // opened.
    platform::FileLock held;
    int result = kOk;
    if (lock == BaseLock::kShared) {
        result = lock_base(held, platform::FileLock::Mode::kShared);
        if (result != kOk) {
            return result;
        }
    }
    // Looked at first, so that a missing index is told from one that cannot be read.
    for (const std::string* name : {&live.dat, &live.ndx}) {
        // The data file is checked again because it may have gone while the lock was awaited.
        result = platform::check_regular_file(*name);
        if (result == ENOENT) {
            return kOk;
        }
        if (result != 0) {
            return result;
        }
    }
    result = read_entries(live.ndx, base.entries);
    if (result == kOk) {
        result = base.data.open_read(live.dat);
    }
    base.present = result == kOk;
    if (!base.present) {
        // After a failure no entries remain, so count() is 0 and a pass visits nothing.
        base.entries.clear();
    }
    return result;
}

void pass_headers(const LiveBase& base, size_t first,
                  const std::function<bool(std::string_view header)>& visit, size_t* damaged) {
    SequentialReader reader(base.data);
    const std::string_view entries = base.entries;
    for (size_t entry = first; entry < base.count(); ++entry) {
        const int64_t position = entry_position(entries.substr(entry * kEntrySize, kEntrySize));
        std::string_view header;
        // Positions count from 1, so a lower one is damage and is never handed to the reader.
        if (position < 1 || reader.header_bytes(position, header) != kOk) {
            if (damaged != nullptr) {
                ++*damaged;
            }
            continue;
        }
        if (!visit(header)) {
            break;
        }
    }
}

int for_each_header(BaseLock lock, const std::function<bool(std::string_view header)>& visit) {
    LiveBase base;
    const int result = take_live_base(lock, base);
    // No base is a success with no visits, which callers cannot tell from an empty base.
    if (result == kOk && base.present) {
        pass_headers(base, 0, visit);
    }
    return result;
}

}  // namespace parcelon::msgbase
