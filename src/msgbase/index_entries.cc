/*
 * Walks an index block by block: open() fixes the entry count from the file length, and next()
 * hands out views into block_, refilling it once it is used up. next_position() decodes what
 * next() yields. Entries added after open() are not visited, and a failed read stops the pass
 * until restart() or open() clears the error.
 */
#include "msgbase/index_entries.h"

#include <algorithm>

#include "msgbase/msgbase.h"

namespace parcelon::msgbase {

namespace {

// Whole entries only, some forty kilobytes a read.
constexpr size_t kBlockEntries = 8192;

}  // namespace

int IndexEntries::open(const std::string& name) {
    // Zeroed first, so that after a failed open next() returns false.
    count_ = tail_ = 0;
    restart();
    int result = file_.open_read(name);
    if (result != 0) {
        return result;
    }
    int64_t length = 0;
    result = file_.size(length);
    if (result != 0) {
        return result;
    }
    count_ = static_cast<size_t>(length) / kEntrySize;
    tail_ = static_cast<size_t>(length) % kEntrySize;
    return 0;
}

void IndexEntries::restart() {
    given_ = 0;
    block_.clear();
    at_ = 0;
    error_ = 0;
}

bool IndexEntries::next(std::string_view& entry) {
    if (given_ >= count_ || error_ != 0) {
        return false;
    }
    if (at_ + kEntrySize > block_.size()) {
        // With 10,000 entries the first read takes 8,192 and the second the remaining 1,808, from
        // byte 40,961, as read_at() counts bytes from 1.
        const size_t entries = std::min(kBlockEntries, count_ - given_);
        error_ = file_.read_at(static_cast<int64_t>(given_ * kEntrySize) + 1, entries * kEntrySize,
                               block_);
        // An index cut short meanwhile is damaged, not ended.
        if (error_ == 0 && block_.size() < entries * kEntrySize) {
            error_ = kDamaged;
        }
        if (error_ != 0) {
            return false;
        }
        at_ = 0;
    }
    entry = std::string_view(block_).substr(at_, kEntrySize);
    at_ += kEntrySize;
    ++given_;
    return true;
}

bool IndexEntries::next_position(int64_t& position) {
    std::string_view entry;
    if (!next(entry)) {
        return false;
    }
    position = entry_position(entry);
    return true;
}

}  // namespace parcelon::msgbase
