#include "msgbase/set_writer.h"

#include "msgbase/record.h"

namespace parcelon::msgbase {

namespace {

// Written out when either buffer holds this much: a write per thousand messages of two blocks.
constexpr size_t kBufferBytes = 256 * 1024;

}  // namespace

SetWriter::SetWriter(const FileSet& set, const platform::FileLock& held) : set_(set), held_(held) {}

int SetWriter::start() {
    int result = dat_.create_new(platform::exact_name(set_.dat));
    if (result == 0) {
        result = ndx_.create_new(platform::exact_name(set_.ndx));
    }
    if (result != 0) {
        return result;
    }
    // Room for a full buffer and one more message, so that neither is ever copied to grow.
    dat_buffer_.reserve(kBufferBytes + static_cast<size_t>(kMaxBlocks) * kBlockSize);
    ndx_buffer_.reserve(kBufferBytes + kEntrySize);
    dat_buffer_.append(DATHEADER());
    dat_length_ = static_cast<int64_t>(dat_buffer_.size());
    return kOk;
}

int SetWriter::take_number(int blocks, int64_t& position) {
    if (!held_.held() || held_.mode() != platform::FileLock::Mode::kExclusive) {
        return ENOLCK;
    }
    if (blocks == kTooLong) {
        return kTooLong;
    }
    if (number_ == 0) {
        const int result = start();
        if (result != kOk) {
            return result;
        }
    }
    if (number_ >= kNumberLimit || dat_length_ + 1 >= kPositionLimit) {
        return kBaseFull;
    }
    ++number_;
    position = dat_length_ + 1;
    return kOk;
}

int SetWriter::added(int blocks, int64_t position) {
    dat_length_ += static_cast<int64_t>(blocks) * static_cast<int64_t>(kBlockSize);
    ndx_buffer_ += NDXENTRY(position);
    if (dat_buffer_.size() >= kBufferBytes || ndx_buffer_.size() >= kBufferBytes) {
        return write_out();
    }
    return kOk;
}

int SetWriter::append(MSGHEADER header, std::string_view text, int64_t& position) {
    const int blocks = blocks_for(text.size());
    const int result = take_number(blocks, position);
    if (result != kOk) {
        return result;
    }
    append_record(header, number_, blocks, text, dat_buffer_);
    return added(blocks, position);
}

int SetWriter::append_stored(std::string_view record, int64_t& position) {
    if (record.size() < kHeaderSize || record.size() % kBlockSize != 0) {
        return kDamaged;
    }
    const int blocks = blocks_for(record.size() - kHeaderSize);
    const int result = take_number(blocks, position);
    if (result != kOk) {
        return result;
    }
    const size_t start = dat_buffer_.size();
    dat_buffer_ += record;
    // The two fields an append fills in, where the record holds them.
    auto fill = [this, start, record](std::string MSGHEADER::*member, int value) {
        const std::string_view field = MSGHEADER::stored_field(record, member);
        dat_buffer_.replace(start + static_cast<size_t>(field.data() - record.data()),
                            field.size(), fit(std::to_string(value), field.size()));
    };
    fill(&MSGHEADER::MSGNUM, number_);
    fill(&MSGHEADER::BLOCKS, blocks);
    return added(blocks, position);
}

int SetWriter::write_out() {
    // Records go out before the index entries that point to them. Each written length moves on
    // only after its write succeeded, so the next write continues at the right place.
    int result = dat_.write_at(dat_written_ + 1, dat_buffer_);
    if (result == 0) {
        dat_written_ += static_cast<int64_t>(dat_buffer_.size());
        dat_buffer_.clear();
        result = ndx_.write_at(ndx_written_ + 1, ndx_buffer_);
    }
    if (result == 0) {
        ndx_written_ += static_cast<int64_t>(ndx_buffer_.size());
        ndx_buffer_.clear();
    }
    return result;
}

int SetWriter::finish() {
    int result = number_ == 0 ? 0 : write_out();
    // The buffers' room goes back at once: the purge goes on to its listing and journal.
    std::string().swap(dat_buffer_);
    std::string().swap(ndx_buffer_);
    if (number_ == 0) {
        return kOk;
    }
    if (result == 0) {
        // The commit flushes them; their writing starts now, while the purge reads the
        // directory.
        dat_.start_writeback();
        ndx_.start_writeback();
        result = dat_.close();
    }
    if (result == 0) {
        result = ndx_.close();
    }
    if (result != 0) {
        return result;
    }
    // The counter holds the last number given out, as NEXTMSGNUM leaves it.
    platform::BinaryFile counter;
    result = counter.create_new(platform::exact_name(set_.cnt));
    if (result == 0) {
        result = counter.write_at(1, fit(std::to_string(number_), kCounterSize));
    }
    return result != 0 ? result : counter.close();
}

}  // namespace parcelon::msgbase
