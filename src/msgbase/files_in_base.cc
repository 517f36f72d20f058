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

int base_names_file(const std::string& name, bool& named) {
    named = false;
    const FileSet live = live_set();
    std::vector<int64_t> positions;
    platform::BinaryFile data;
    {
        // Index and data file of one base: a purge may replace both meanwhile.
        platform::FileLock lock;
        int result = lock_base(lock, platform::FileLock::Mode::kShared);
        for (const std::string* file : {&live.dat, &live.ndx}) {
            if (result == kOk) {
                result = platform::check_regular_file(*file);
            }
        }
        if (result == ENOENT) {
            return kOk;
        }
        if (result == kOk) {
            result = READINDEX(live.ndx, positions);
        }
        if (result == kOk) {
            result = data.open_read(live.dat);
        }
        if (result != kOk) {
            return result;
        }
    }
    SequentialReader reader(data);
    for (const int64_t position : positions) {
        std::string_view header;
        if (position < 1 || reader.header_bytes(position, header) != kOk) {
            continue;
        }
        std::string_view file = MSGHEADER::stored_field(header, &MSGHEADER::FILENAME);
        while (!file.empty() && file.back() == ' ') {
            file.remove_suffix(1);
        }
        if (platform::equal_ignoring_case(file, name)) {
            named = true;
            return kOk;
        }
    }
    return kOk;
}

}  // namespace parcelon::msgbase
