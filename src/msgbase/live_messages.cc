#include "msgbase/live_messages.h"

#include <string>

#include "msgbase/header_pass.h"
#include "msgbase/msgbase.h"
#include "support/text.h"
#include "support/user_name.h"

namespace parcelon::msgbase {

namespace {

// A stored header of a message that is not killed.
bool is_live(std::string_view header) {
    static const MSGHEADER::StoredAt status = MSGHEADER::stored_at(&MSGHEADER::STATUS);
    return status.in(header) != "-";
}

}  // namespace

int for_each_live(const std::function<void(std::string_view header)>& visit) {
    return for_each_header(BaseLock::kShared, [&](std::string_view header) {
        if (is_live(header)) {
            visit(header);
        }
        return true;
    });
}

int count_live(std::string_view name, std::string MSGHEADER::*field, int& count) {
    count = 0;
    const std::string user = support::upper_case(support::normal_name(name));
    // The field's place is found once for the pass rather than for every header.
    const MSGHEADER::StoredAt named = MSGHEADER::stored_at(field);
    return for_each_header(BaseLock::kShared, [&](std::string_view header) {
        if (is_live(header) && support::is_stored_name(named.in(header), user)) {
            ++count;
        }
        return true;
    });
}

}  // namespace parcelon::msgbase
