#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/msgbase.h"
#include "msgbase/sequential_reader.h"
#include "platform/files/files.h"

namespace parcelon::msgbase {

namespace {

// True when `file` holds exactly `bytes`.
bool holds_exactly(const std::string& name, const std::string& bytes) {
    platform::BinaryFile file;
    std::string stored;
    return file.open_read(name) == 0 && file.size() == static_cast<int64_t>(bytes.size()) &&
           file.read_at(1, bytes.size() + 1, stored) == 0 && stored == bytes;
}

}  // namespace

bool is_as_rebuilt(const platform::BinaryFile& data, const std::vector<int64_t>& positions,
                   const std::function<bool(std::string_view header)>& keeps) {
    if (positions.empty() || positions.size() > static_cast<size_t>(kNumberLimit)) {
        return false;
    }
    SequentialReader reader(data);
    std::string_view bytes;
    if (reader.header_bytes(1, bytes) != kOk || bytes != DATHEADER()) {
        return false;
    }
    std::string index;
    index.reserve(positions.size() * kEntrySize);
    int64_t expected = kFirstMessage;
    for (size_t i = 0; i < positions.size(); ++i) {
        if (positions[i] != expected || reader.header_bytes(expected, bytes) != kOk ||
            !keeps(bytes)) {
            return false;
        }
        MSGHEADER counted;
        counted.BLOCKS = MSGHEADER::stored_field(bytes, &MSGHEADER::BLOCKS);
        const int blocks = blocks_of(counted);
        if (blocks < 1 ||
            MSGHEADER::stored_field(bytes, &MSGHEADER::MSGNUM) != fit(std::to_string(i + 1), 7) ||
            counted.BLOCKS != fit(std::to_string(blocks), 3)) {
            return false;
        }
        index += NDXENTRY(expected);
        expected += static_cast<int64_t>(blocks) * static_cast<int64_t>(kBlockSize);
    }
    const FileSet live = live_set();
    return data.size() == expected - 1 && holds_exactly(live.ndx, index) &&
           holds_exactly(live.cnt, fit(std::to_string(positions.size()), kCounterSize));
}

}  // namespace parcelon::msgbase
