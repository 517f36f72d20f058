/*
 * Serves headers, texts and whole records out of one large block held in memory, so that
 * neighbouring messages seldom cost a read. The public reads all go through fetch(), which checks
 * the range, refills the block when it does not hold all the wanted bytes, and hands out a view
 * into it. A refill overwrites what earlier views point at.
 */
#include "msgbase/sequential_reader.h"

#include <algorithm>

namespace parcelon::msgbase {

namespace {

// Large enough that a pass over a full base takes some sixty reads, small enough to stay in
// the processor's caches.
constexpr size_t kBlockBytes = 256 * 1024;

}  // namespace

// length_ must stay declared before length_error_: its own initializer would otherwise set the
// length just stored by size() back to 0. An error is kept here and returned by each fetch().
SequentialReader::SequentialReader(const platform::BinaryFile& data)
    : data_(data), length_error_(data_.size(length_)) {}

void SequentialReader::forget() {
    block_start_ = 0;
    block_size_ = 0;
}

int SequentialReader::fetch(int64_t position, size_t count, std::string_view& bytes) {
    if (length_error_ != 0) {
        return length_error_;
    }
    const int64_t wanted = static_cast<int64_t>(count);
    // Positions count from 1: in a file of 1280 bytes, 128 bytes at 1153 just fit (1280 - 1153 + 1
    // = 128), while at 1154 they are kDamaged.
    if (position < 1 || position > length_ || wanted > length_ - position + 1) {
        return kDamaged;
    }
    const int64_t held_end = block_start_ + static_cast<int64_t>(block_size_);
    if (block_start_ == 0 || position < block_start_ || position + wanted > held_end) {
        const int64_t room = length_ - position + 1;
        const size_t size = static_cast<size_t>(
            std::min<int64_t>(room, std::max<int64_t>(wanted, static_cast<int64_t>(kBlockBytes))));
        // Dropped before the buffer is overwritten, so a failed or short read leaves nothing that
        // a later call could take for valid bytes.
        forget();
        if (block_.size() < size) {
            block_.resize(size);
        }
        size_t got = 0;
        const int result = data_.read_into(position, block_.data(), size, got);
        if (result != 0) {
            return result;
        }
        if (got < count) {
            return kDamaged;  // the file shrank since its length was taken
        }
        block_start_ = position;
        block_size_ = got;
    }
    bytes = std::string_view(block_.data() + (position - block_start_), count);
    return kOk;
}

int SequentialReader::header_bytes(int64_t position, std::string_view& bytes) {
    return fetch(position, kHeaderSize, bytes);
}

int SequentialReader::header(int64_t position, MSGHEADER& header) {
    std::string_view bytes;
    const int result = header_bytes(position, bytes);
    if (result == kOk) {
        header = MSGHEADER::unpack(bytes);
    }
    return result;
}

int SequentialReader::text(int64_t position, const MSGHEADER& header, std::string& text) {
    text.clear();
    const int blocks = blocks_of(header);
    if (blocks < 1) {
        return kDamaged;
    }
    // BLOCKS counts the header too: 3 blocks mean 2 x 128 = 256 bytes of text, and 1 means an
    // empty text.
    const size_t length = static_cast<size_t>(blocks - 1) * kBlockSize;
    std::string_view bytes;
    const int result = fetch(position, kHeaderSize + length, bytes);
    if (result == kOk) {
        text.assign(bytes.substr(kHeaderSize));
    }
    return result;
}

int SequentialReader::record_bytes(int64_t position, std::string_view& bytes) {
    std::string_view header;
    int result = header_bytes(position, header);
    if (result != kOk) {
        return result;
    }
    // The count is taken out before the second fetch(), which may refill the block and so
    // invalidate `header`.
    const int blocks = blocks_of(MSGHEADER::stored_field(header, &MSGHEADER::BLOCKS));
    if (blocks < 1) {
        return kDamaged;
    }
    return fetch(position, static_cast<size_t>(blocks) * kBlockSize, bytes);
}

}  // namespace parcelon::msgbase
