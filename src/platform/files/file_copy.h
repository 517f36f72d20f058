// Copying a file byte for byte with its modification time.
#pragma once

#include <string>

namespace parcelon::platform {

struct CopyResult {
    enum Step {
        kDone,        // copied and stamped
        kSameFile,    // both names lead to one file; nothing was touched
        kOpenSource,  // the source could not be opened (or is a directory)
        kStatSource,  // the source's time stamp could not be read
        kCreate,      // the destination could not be created or truncated
        kRead,
        kWrite,  // includes a full disk (ENOSPC)
        kStamp,
        kClose,  // closing the destination failed
    };
    Step step = kDone;
    int error = 0;  // errno value of the failed step
};

// Copies `source` to `destination` (created, or truncated and overwritten), then gives the
// destination the source's modification time. Paths are used as given. Refuses, before
// touching anything, a destination that is the source itself (also through a link). On a
// failure after the destination was opened a partly written regular destination is removed;
// a destination that is not a regular file (a device, a pipe) is written to and nothing more.
CopyResult copy_file(const std::string& source, const std::string& destination);

}  // namespace parcelon::platform
