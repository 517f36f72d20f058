#include "msgbase/live_messages.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "msgbase/sequential_reader.h"
#include "platform/files/files.h"
#include "platform/files/regular_file.h"
#include "support/text.h"
#include "support/user_name.h"

namespace parcelon::msgbase {

namespace {

// Index and data file of one base, or nothing when there is no base.
int open_live(std::vector<int64_t>& positions, platform::BinaryFile& data, bool& present) {
    present = false;
    const FileSet live = live_set();
    // Without a base there is nothing to lock either: not even the lock file is made.
    if (platform::check_regular_file(live.dat) == ENOENT) {
        return kOk;
    }
    platform::FileLock lock;
    int result = lock_base(lock, platform::FileLock::Mode::kShared);
    if (result != kOk) {
        return result;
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

int for_each_live(const std::function<void(std::string_view header)>& visit) {
    std::vector<int64_t> positions;
    platform::BinaryFile data;
    bool present = false;
    const int result = open_live(positions, data, present);
    if (result != kOk || !present) {
        return result;
    }
    SequentialReader reader(data);
    for (const int64_t position : positions) {
        std::string_view header;
        if (position < 1 || reader.header_bytes(position, header) != kOk) {
            continue;
        }
        if (MSGHEADER::stored_field(header, &MSGHEADER::STATUS) != "-") {
            visit(header);
        }
    }
    return kOk;
}

int count_live(std::string_view name, std::string MSGHEADER::*field, int& count) {
    count = 0;
    const std::string user = support::upper_case(support::normal_name(name));
    return for_each_live([&](std::string_view header) {
        if (support::is_stored_name(MSGHEADER::stored_field(header, field), user)) {
            ++count;
        }
    });
}

}  // namespace parcelon::msgbase
