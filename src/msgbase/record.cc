#include "msgbase/record.h"

namespace parcelon::msgbase {

int blocks_for(size_t text_length) {
    const size_t blocks = (text_length + kBlockSize - 1) / kBlockSize + 1;
    return blocks > static_cast<size_t>(kMaxBlocks) ? kTooLong : static_cast<int>(blocks);
}

void append_record(MSGHEADER& header, int number, int blocks, std::string_view text,
                   std::string& out) {
    header.MSGNUM = fit(std::to_string(number), 7);
    header.BLOCKS = fit(std::to_string(blocks), 3);
    out += header.pack();
    out += text;
    out.append(static_cast<size_t>(blocks - 1) * kBlockSize - text.size(), ' ');
}

}  // namespace parcelon::msgbase
