// Reading the messages of a data file in index order through large blocks: the scan and the
// purge pass over every header of the base, and a read of its own for each would cost system
// calls per message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/files/files.h"

namespace parcelon::msgbase {

// The checks are those of READHEADER and READTEXT: a record that does not lie wholly inside the
// file is kDamaged. The file's length is taken once, when the reader is made; the bytes of a
// block are as they were when it was read, so a reader that waited (a caller reading a
// message) calls forget() before it goes on.
class SequentialReader {
  public:
    explicit SequentialReader(const platform::BinaryFile& data);

    // The 128 header bytes at `position`, good until the next call.
    int header_bytes(int64_t position, std::string_view& bytes);
    // As READHEADER and READTEXT.
    int header(int64_t position, MSGHEADER& header);
    int text(int64_t position, const MSGHEADER& header, std::string& text);
    // The whole message at `position` as stored, header and text (BLOCKS x 128 bytes), good
    // until the next call; kDamaged as READTEXT.
    int record_bytes(int64_t position, std::string_view& bytes);
    // The next record is read from the file as it is now.
    void forget();

  private:
    int fetch(int64_t position, size_t count, std::string_view& bytes);

    const platform::BinaryFile& data_;
    int64_t length_ = 0;
    int length_error_ = 0;
    int64_t block_start_ = 0;  // 1-based position of block_[0]; 0 when nothing is held
    size_t block_size_ = 0;    // the bytes of block_ read from the file
    // Made once and read into again and again: a pass over a full base reads 15 MB through it.
    std::vector<char> block_;
};

}  // namespace parcelon::msgbase
