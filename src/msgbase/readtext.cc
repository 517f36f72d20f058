/*
 * Works out how many blocks a message takes and reads the text behind its header. The count
 * includes one block for the header, so BLOCKS of 3 means two blocks of text. It is validated
 * first, because the length to read and the bounds check both rest on it.
 */
#include <cmath>
#include <string>

#include "msgbase/bounds.h"
#include "msgbase/msgbase.h"
#include "platform/files/files.h"
#include "support/text.h"

namespace parcelon::msgbase {

int blocks_of(const MSGHEADER& header) {
    return blocks_of(std::string_view(header.BLOCKS));
}

// Returns -1 for a count that is not finite, rounds below 1 or exceeds kMaxBlocks, which also
// keeps the cast to int in range.
int blocks_of(std::string_view blocks) {
    const double value = std::nearbyint(support::read_number(blocks));
    if (!std::isfinite(value) || value < 1 || value > kMaxBlocks) {
        return -1;
    }
    return static_cast<int>(value);
}

int READTEXT(const platform::BinaryFile& data, int64_t position, const MSGHEADER& header,
             std::string& text) {
    text.clear();
    const int blocks = blocks_of(header);
    if (blocks < 1) {
        return kDamaged;
    }
    // A count of 1 gives length 0: a header without text, read as an empty string.
    const int64_t length = static_cast<int64_t>(blocks - 1) * kBlockSize;
    int result = check_inside(data, position, kHeaderSize + length);
    if (result != kOk) {
        return result;
    }
    result = data.read_at(position + kHeaderSize, static_cast<size_t>(length), text);
    if (result != 0) {
        return result;
    }
    if (text.size() != static_cast<size_t>(length)) {
        text.clear();
        return kDamaged;  // the file shrank since its length was taken
    }
    return kOk;
}

}  // namespace parcelon::msgbase
