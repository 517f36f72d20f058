#include <bit>
#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "msgbase/msgbase.h"
#include "msgbase/record.h"
#include "platform/files/files.h"

namespace parcelon::msgbase {

namespace {

// What one file of the set looked like before the append, so a failed append can put it
// back: its length, and the bytes the append overwrites rather than adds.
struct Snapshot {
    std::string name;
    bool existed = false;
    int64_t length = 0;
    int64_t kept_at = 1;
    std::string kept;
    bool touched = false;
};

// Which bytes of a file of the given length the append may overwrite: a 1-based start and a
// count.
using KeepRule = std::pair<int64_t, size_t> (*)(int64_t length);

std::pair<int64_t, size_t> keep_nothing(int64_t) {
    return {1, 0};
}
// The counter's digits are rewritten in place.
std::pair<int64_t, size_t> keep_counter(int64_t) {
    return {1, kCounterSize};
}
// A torn index tail is overwritten by the new entry.
std::pair<int64_t, size_t> keep_index_tail(int64_t length) {
    return {length / kEntrySize * kEntrySize + 1, static_cast<size_t>(length % kEntrySize)};
}

int take_snapshot(const std::string& name, KeepRule keep, Snapshot& shot) {
    shot.name = name;
    platform::BinaryFile file;
    const int result = file.open_read(name);
    if (result == ENOENT) {
        return kOk;
    }
    if (result != 0) {
        return result;
    }
    shot.existed = true;
    const int sized = file.size(shot.length);
    if (sized != 0) {
        return sized;
    }
    const auto [kept_at, kept_count] = keep(shot.length);
    shot.kept_at = kept_at;
    if (kept_count == 0) {
        return kOk;
    }
    return file.read_at(kept_at, kept_count, shot.kept);
}

// Best effort: the append has already failed, and its error is the one to report.
void restore(const Snapshot& shot) {
    if (!shot.touched) {
        return;
    }
    if (!shot.existed) {
        platform::remove_file(shot.name);
        return;
    }
    platform::BinaryFile file;
    if (file.open(shot.name, false) != 0) {
        return;
    }
    if (!shot.kept.empty()) {
        file.write_at(shot.kept_at, shot.kept);
    }
    file.truncate(shot.length);
}

// Opens (creating it when missing) a file of the base for writing and tells its length.
int open_with_length(platform::BinaryFile& file, const std::string& name, int64_t& length) {
    const int result = file.open(name, true);
    if (result != 0) {
        return result;
    }
    return file.size(length);
}

int write_dat_header(const std::string& name) {
    platform::BinaryFile data;
    int64_t length = 0;
    int result = open_with_length(data, name, length);
    if (result != 0) {
        return result;
    }
    if (length == 0) {
        result = data.write_at(1, DATHEADER());
    }
    return result != 0 ? result : data.close();
}

int write_message(const std::string& name, MSGHEADER& header, int number, int blocks,
                  std::string_view text, int64_t& position) {
    platform::BinaryFile data;
    int64_t length = 0;
    int result = open_with_length(data, name, length);
    if (result != 0) {
        return result;
    }
    position = length + 1;
    if (position >= kPositionLimit) {
        return kBaseFull;
    }
    std::string record;
    append_record(header, number, blocks, text, record);
    result = data.write_at(position, record);
    return result != 0 ? result : data.close();
}

int write_index_entry(const std::string& name, int64_t position) {
    platform::BinaryFile index;
    int64_t length = 0;
    int result = open_with_length(index, name, length);
    if (result != 0) {
        return result;
    }
    // A torn tail shorter than an entry is ignored by the readers; the new entry goes over it
    // so that it lands on an entry boundary and can be found.
    const int64_t at = length / kEntrySize * kEntrySize + 1;
    result = index.write_at(at, NDXENTRY(position));
    return result != 0 ? result : index.close();
}

// The new index entry needs no flush when the next mending would put it back should the disk
// lose it: mending walks on from the end of the last indexed message over whole messages ended
// by "Pass.", so that holds for such a message appended where the walk of the mending run just
// before under the same lock ended (`restores_at`). Everywhere else the entry is flushed: the
// first entry, the entry after a damaged last message (whose end mending cannot know, so it
// walks nowhere), a message not ended by "Pass.", and an append with no mending before it.
bool entry_needs_flush(int64_t restores_at, int64_t position, const MSGHEADER& header) {
    return restores_at < 0 || position != restores_at || header.ENDMARK != "Pass.";
}

// Flushes the files to the disk, and the directory when one of them was created here.
int flush_files(std::initializer_list<const Snapshot*> files) {
    bool created = false;
    for (const Snapshot* file : files) {
        const int flushed = platform::sync_file(file->name);
        if (flushed != 0) {
            return flushed;
        }
        created = created || !file->existed;
    }
    return created ? platform::sync_directory() : 0;
}

int append_locked(const FileSet& set, MSGHEADER header, std::string_view text, int64_t& position,
                  const platform::FileLock& held, Flush flush, const Mended* mended);

}  // namespace

std::string DATHEADER() {
    return fit("Parcelon v1.02 message base", 100) + std::string(28, ' ');
}

std::string NDXENTRY(int64_t position) {
    const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(position));
    std::string entry(kEntrySize, ' ');
    for (size_t i = 0; i < 4; ++i) {
        entry[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
    return entry;
}

int APPENDMSG(const FileSet& set, MSGHEADER header, std::string_view text, int64_t& position) {
    platform::FileLock lock;
    int result = lock_base(lock, platform::FileLock::Mode::kExclusive);
    if (result != kOk) {
        return result;
    }
    // A crash of another node may have left a purge to finish or a torn append at the end.
    Recovery recovery;
    if (set.dat == live_set().dat) {
        result = recover_base(recovery);
    } else {
        result = mend_tail(set, recovery.live);
    }
    if (result != kOk) {
        return result;
    }
    return append_locked(set, std::move(header), text, position, lock, Flush::kEach,
                         &recovery.live);
}

int APPENDMSG(const FileSet& set, MSGHEADER header, std::string_view text, int64_t& position,
              const platform::FileLock& held, Flush flush) {
    return append_locked(set, std::move(header), text, position, held, flush, nullptr);
}

namespace {

// `mended`: what the mending of the set under this very lock just before found, or none when no
// mending came first. After one, a counter that a power cut sets back behind this message is put
// right by the next mending (mend_tail), which runs before every append, start and purge: the
// counter's flush can go. Whatever the message, the counter never falls behind a message the
// index names: mending reads the number of the last one, and numbers rise along the data.
int append_locked(const FileSet& set, MSGHEADER header, std::string_view text, int64_t& position,
                  const platform::FileLock& held, Flush flush, const Mended* mended) {
    if (!held.held() || held.mode() != platform::FileLock::Mode::kExclusive) {
        return ENOLCK;
    }
    const int blocks = blocks_for(text.size());
    if (blocks == kTooLong) {
        return kTooLong;
    }

    Snapshot dat, cnt, ndx;
    int result = take_snapshot(set.dat, keep_nothing, dat);
    if (result == kOk) {
        result = take_snapshot(set.cnt, keep_counter, cnt);
    }
    if (result == kOk) {
        result = take_snapshot(set.ndx, keep_index_tail, ndx);
    }
    if (result != kOk) {
        return result;
    }
    const int64_t expected = dat.length == 0 ? kFirstMessage : dat.length + 1;
    if (expected >= kPositionLimit) {
        return kBaseFull;
    }

    // The data reaches the disk before the index entry is written, so no entry on the disk
    // names data that is not; the counter before the data where no mending came first (a
    // counter ahead of the data only skips a number). A file created here also needs its name
    // flushed.
    const bool each = flush == Flush::kEach;
    const bool flush_counter = mended == nullptr;

    dat.touched = true;
    result = write_dat_header(set.dat);
    int number = 0;
    if (result == kOk) {
        cnt.touched = true;
        result = NEXTMSGNUM(set.cnt, number);
    }
    if (result == kOk && each) {
        result = flush_counter ? flush_files({&cnt, &dat}) : flush_files({&dat});
    }
    // A counter made here is flushed as a name all the same: mending puts right the number a
    // counter holds, not a counter that is not there.
    if (result == kOk && each && !flush_counter && !cnt.existed) {
        result = platform::sync_directory();
    }
    int64_t at = 0;
    if (result == kOk) {
        result = write_message(set.dat, header, number, blocks, text, at);
    }
    if (result == kOk && each) {
        result = flush_files({&dat});
    }
    if (result == kOk) {
        ndx.touched = true;
        result = write_index_entry(set.ndx, at);
    }
    if (result == kOk && each &&
        entry_needs_flush(mended != nullptr ? mended->restores_at : -1, at, header)) {
        result = flush_files({&ndx});
    }
    if (result != kOk) {
        restore(ndx);
        restore(cnt);
        restore(dat);
        return result;
    }
    position = at;
    return kOk;
}

}  // namespace

}  // namespace parcelon::msgbase
