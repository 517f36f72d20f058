// An index read a block at a time, for a pass that goes through every entry of a large base
// once: a purge of tens of thousands of messages holds a few kilobytes of it, not all of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/files.h"

namespace parcelon::msgbase {

class IndexEntries {
  public:
    // Opens the index `name` for reading and takes its length, which fixes count() and whole().
    // Returns 0 or an errno value.
    int open(const std::string& name);
    // The number of whole entries (a shorter tail is ignored, as READINDEX does).
    size_t count() const { return count_; }
    // True when the index is whole entries and nothing else.
    bool whole() const { return tail_ == 0; }
    // The next entry as stored (kEntrySize bytes), good until the next call; false after the
    // last whole entry or when a read failed (error() then gives the errno value, or kDamaged for
    // an index cut short since open()).
    bool next(std::string_view& entry);
    // The next entry's position by READINDEX's rule (-1 for a damaged entry); false as next().
    bool next_position(int64_t& position);
    // Back to the first entry.
    void restart();
    int error() const { return error_; }

  private:
    platform::BinaryFile file_;
    size_t count_ = 0;
    size_t tail_ = 0;
    size_t given_ = 0;  // entries handed out
    std::string block_;
    size_t at_ = 0;  // offset of the next entry in block_
    int error_ = 0;
};

}  // namespace parcelon::msgbase
