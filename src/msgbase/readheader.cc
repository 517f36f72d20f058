/*
 * Reads and writes a single message header at a 1-based position in the data file, checking that
 * the range lies inside the file before touching it. Writing has two forms: one takes the
 * exclusive base lock for the length of the call, the other works under a lock the caller already
 * holds. The first ends in the second, so both make the same checks.
 */
#include <string>

#include "msgbase/bounds.h"
#include "msgbase/msgbase.h"
#include "platform/files/files.h"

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
    // Assigned after the last check, so a failed read leaves the caller's header as it was.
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
    // Comes before the bounds check, since a purge can replace the data file and the bounds of a
    // replaced file would prove nothing.
    int result = check_still_live(data, held);
    if (result != kOk) {
        return result;
    }
    result = check_inside(data, position, kHeaderSize);
    if (result != kOk) {
        return result;
    }
    result = data.write_at(position, header.pack());
    return result != 0 ? result : data.sync();
}

}  // namespace parcelon::msgbase
