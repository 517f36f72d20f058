#include <cerrno>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/msgbase.h"
#include "msgbase/sequential_reader.h"
#include "platform/files/files.h"
#include "platform/files/regular_file.h"
#include "support/text.h"

namespace parcelon::msgbase {

int files_in_base(std::set<std::string>& names) {
    names.clear();
    const FileSet live = live_set();
    // Looked at first, since the index reader would create a missing index.
    for (const std::string* name : {&live.dat, &live.ndx}) {
        const int result = platform::check_regular_file(*name);
        if (result == ENOENT) {
            return kOk;
        }
        if (result != 0) {
            return result;
        }
    }
    std::vector<int64_t> positions;
    int result = READINDEX(live.ndx, positions);
    if (result != kOk) {
        return result;
    }
    platform::BinaryFile data;
    result = data.open_read(live.dat);
    if (result != 0) {
        return result;
    }
    // One pass through the headers in large blocks: every upload asks this under the lock.
    SequentialReader reader(data);
    for (const int64_t position : positions) {
        std::string_view header;
        // A damaged entry or header names no file anyone could receive or purge.
        if (position < 1 || reader.header_bytes(position, header) != kOk) {
            continue;
        }
        const std::string file =
            support::trim_right(MSGHEADER::stored_field(header, &MSGHEADER::FILENAME));
        if (!file.empty()) {
            names.insert(support::upper_case(file));
        }
    }
    return kOk;
}

}  // namespace parcelon::msgbase
