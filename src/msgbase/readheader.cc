#include <cerrno>
#include <string>
#include <vector>

#include "msgbase/bounds.h"
#include "msgbase/msgbase.h"
#include "platform/files.h"

namespace parcelon::msgbase {

int READHEADER(const platform::BinaryFile& data, int64_t position, MSGHEADER& header) {
    int result = check_inside(data, position, kHeaderSize);
    if (result != kOk) {
        return result;
    }
    std::string bytes;
    result = data.read_at(position, kHeaderSize, bytes);
    if (result != 0) {
        return result;
    }
    if (bytes.size() != kHeaderSize) {
        return kDamaged;  // the file shrank since its length was taken
    }
    header = MSGHEADER::unpack(bytes);
    return kOk;
}

int WRITEHEADER(platform::BinaryFile& data, int64_t position, const MSGHEADER& header) {
    platform::FileLock lock;
    const int result = lock_base(lock, platform::FileLock::Mode::kExclusive);
    if (result != kOk) {
        return result;
    }
    return WRITEHEADER(data, position, header, lock);
}

int WRITEHEADER(platform::BinaryFile& data, int64_t position, const MSGHEADER& header,
                const platform::FileLock& held) {
    if (!held.held() || held.mode() != platform::FileLock::Mode::kExclusive) {
        return ENOLCK;
    }
    // Under the lock no purge can be half way: one cut off by a crash is finished first, and
    // then the data file is either still the live one or already gone from under its name.
    bool finished = false;
    std::vector<std::string> notes;
    int result = finish_rebuild(finished, notes);
    if (result != kOk) {
        return result;
    }
    if (!data.is_named(live_set().dat)) {
        return kReplaced;
    }
    result = check_inside(data, position, kHeaderSize);
    if (result != kOk) {
        return result;
    }
    result = data.write_at(position, header.pack());
    return result != 0 ? result : data.sync();
}

}  // namespace parcelon::msgbase
