#include "msgbase/live_messages.h"

#include <string>

#include "msgbase/header_pass.h"
#include "msgbase/msgbase.h"
#include "support/text.h"
#include "support/user_name.h"

namespace parcelon::msgbase {

int for_each_live(const std::function<void(std::string_view header)>& visit) {
    return for_each_header(BaseLock::kShared, [&](std::string_view header) {
        if (MSGHEADER::stored_field(header, &MSGHEADER::STATUS) != "-") {
            visit(header);
        }
        return true;
    });
}

int count_live(std::string_view name, std::string MSGHEADER::*field, int& count) {
    count = 0;
    const std::string user = support::upper_case(support::normal_name(name));
    // Where the two fields lie, found once for the pass rather than for every header.
    const std::string blank(kHeaderSize, ' ');
    const std::string_view status = MSGHEADER::stored_field(blank, &MSGHEADER::STATUS);
    const std::string_view named = MSGHEADER::stored_field(blank, field);
    const size_t status_at = static_cast<size_t>(status.data() - blank.data());
    const size_t named_at = static_cast<size_t>(named.data() - blank.data());
    return for_each_header(BaseLock::kShared, [&](std::string_view header) {
        if (header.substr(status_at, status.size()) != "-" &&
            support::is_stored_name(header.substr(named_at, named.size()), user)) {
            ++count;
        }
        return true;
    });
}

}  // namespace parcelon::msgbase
