#include "msgbase/header_pass.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "msgbase/sequential_reader.h"
#include "platform/files/files.h"
#include "platform/files/regular_file.h"

namespace parcelon::msgbase {

namespace {

// Reads the index of the live base into `positions` and opens its data file into `data`;
// `present` is set when both were taken.
int take_live_base(BaseLock lock, std::vector<int64_t>& positions, platform::BinaryFile& data,
                   bool& present) {
    present = false;
    const FileSet live = live_set();
    // Without a base there is nothing to lock either.
    if (platform::check_regular_file(live.dat) == ENOENT) {
        return kOk;
    }
    platform::FileLock held;
    int result = kOk;
    if (lock == BaseLock::kShared) {
        result = lock_base(held, platform::FileLock::Mode::kShared);
        if (result != kOk) {
            return result;
        }
    }
    // Looked at first, since the index reader would create a missing index.
    for (const std::string* name : {&live.dat, &live.ndx}) {
        result = platform::check_regular_file(*name);
        if (result == ENOENT) {
            return kOk;
        }
        if (result != 0) {
            return result;
        }
    }
    result = READINDEX(live.ndx, positions);
    if (result == kOk) {
        result = data.open_read(live.dat);
    }
    present = result == kOk;
    return result;
}

}  // namespace

int for_each_header(BaseLock lock, const std::function<bool(std::string_view header)>& visit) {
    std::vector<int64_t> positions;
    platform::BinaryFile data;
    bool present = false;
    const int result = take_live_base(lock, positions, data, present);
    if (result != kOk || !present) {
        return result;
    }
    SequentialReader reader(data);
    for (const int64_t position : positions) {
        std::string_view header;
        if (position < 1 || reader.header_bytes(position, header) != kOk) {
            continue;
        }
        if (!visit(header)) {
            break;
        }
    }
    return kOk;
}

}  // namespace parcelon::msgbase
