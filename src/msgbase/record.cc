/*
 * Builds the bytes of one message record: pad_text pads the text and works out the block count,
 * which record_of then stores in the header it puts in front.
 */
#include "msgbase/record.h"

namespace parcelon::msgbase {

int pad_text(std::string_view text, std::string& padded) {
    padded.assign(text);
    // Rounds up to whole blocks; empty text stays empty and gives a count of 1.
    padded.resize((padded.size() + kBlockSize - 1) / kBlockSize * kBlockSize, ' ');
    const size_t blocks = padded.size() / kBlockSize + 1;
    if (blocks > static_cast<size_t>(kMaxBlocks)) {
        padded.clear();
        return kTooLong;
    }
    return static_cast<int>(blocks);
}

std::string record_of(MSGHEADER& header, int number, int blocks, std::string_view padded) {
    header.MSGNUM = fit(std::to_string(number), 7);
    header.BLOCKS = fit(std::to_string(blocks), 3);
    std::string record = header.pack();
    record.append(padded);
    return record;
}

}  // namespace parcelon::msgbase
