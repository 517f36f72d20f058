/*
 * Finds the file names that messages of the live base carry, in one pass over the headers: all of
 * them, or just whether one is there.
 */
#include <set>
#include <string>
#include <string_view>

#include "msgbase/header_pass.h"
#include "msgbase/msgbase.h"
#include "platform/files/files.h"
#include "support/text.h"

namespace parcelon::msgbase {

int files_in_base(std::set<std::string>& names) {
    names.clear();
    // A damaged entry or header names no file anyone could receive or purge.
    return for_each_header(BaseLock::kHeldByCaller, [&](std::string_view header) {
        const std::string_view file = MSGHEADER::stored_file_name(header);
        if (!file.empty()) {
            // Upper case makes "Report.zip" and "REPORT.ZIP" one entry of the set.
            names.insert(support::upper_case(file));
        }
        return true;
    });
}

int base_names_file(const std::string& name, bool& named) {
    named = false;
    return for_each_header(BaseLock::kShared, [&](std::string_view header) {
        // Stopping at the first match also keeps a later header from setting `named` back to
        // false.
        named = platform::equal_ignoring_case(MSGHEADER::stored_file_name(header), name);
        return !named;
    });
}

}  // namespace parcelon::msgbase
