/*
 * Checks that a base's data, index and counter files are regular ones, stopping at the first
 * error.
 */
#include <cerrno>
#include <string>

#include "msgbase/msgbase.h"
#include "platform/files/regular_file.h"

namespace parcelon::msgbase {

int check_file_set(const FileSet& set) {
    for (const std::string* name : {&set.dat, &set.ndx, &set.cnt}) {
        const int result = platform::check_regular_file(*name);
        // A missing file passes: appending creates it.
        if (result != 0 && result != ENOENT) {
            return result;
        }
    }
    return kOk;
}

}  // namespace parcelon::msgbase
