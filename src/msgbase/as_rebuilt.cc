#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/index_entries.h"
#include "msgbase/msgbase.h"
#include "msgbase/sequential_reader.h"
#include "platform/files/files.h"

namespace parcelon::msgbase {

namespace {

// True when `file` holds exactly `bytes`.
bool holds_exactly(const std::string& name, const std::string& bytes) {
    platform::BinaryFile file;
    int64_t length = 0;
    std::string stored;
    return file.open_read(name) == 0 && file.size(length) == 0 &&
           length == static_cast<int64_t>(bytes.size()) &&
           file.read_at(1, bytes.size() + 1, stored) == 0 && stored == bytes;
}

// The number `field` holds as an append writes one: the decimal digits of a number from 1 on,
// without a leading zero, then blanks to the field's end; -1 for anything else.
int64_t written_number(std::string_view field) {
    size_t digits = 0;
    int64_t value = 0;
    for (; digits < field.size() && digits < 9 && field[digits] >= '0' && field[digits] <= '9';
         ++digits) {
        value = value * 10 + (field[digits] - '0');
    }
    if (digits == 0 || field[0] == '0' ||
        field.find_first_not_of(' ', digits) != std::string_view::npos) {
        return -1;
    }
    return value;
}

}  // namespace

bool is_as_rebuilt(const platform::BinaryFile& data, IndexEntries& index,
                   const std::function<bool(std::string_view header)>& keeps) {
    const size_t count = index.count();
    if (count == 0 || count > static_cast<size_t>(kNumberLimit) || !index.whole()) {
        return false;
    }
    SequentialReader reader(data);
    std::string_view bytes;
    if (reader.header_bytes(1, bytes) != kOk || bytes != DATHEADER()) {
        return false;
    }
    int64_t expected = kFirstMessage;
    std::string_view entry;
    for (size_t i = 0; i < count; ++i) {
        // The index must hold exactly the entries an append writes.
        if (!index.next(entry) || entry != NDXENTRY(expected) ||
            reader.header_bytes(expected, bytes) != kOk || !keeps(bytes)) {
            return false;
        }
        const int64_t blocks = written_number(MSGHEADER::stored_field(bytes, &MSGHEADER::BLOCKS));
        if (blocks < 1 || blocks > kMaxBlocks ||
            written_number(MSGHEADER::stored_field(bytes, &MSGHEADER::MSGNUM)) !=
                static_cast<int64_t>(i + 1)) {
            return false;
        }
        expected += blocks * static_cast<int64_t>(kBlockSize);
    }
    int64_t length = 0;
    return data.size(length) == 0 && length == expected - 1 &&
           holds_exactly(live_set().cnt, fit(std::to_string(count), kCounterSize));
}

}  // namespace parcelon::msgbase
