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
    return for_each_live([&](std::string_view header) {
        if (support::is_stored_name(MSGHEADER::stored_field(header, field), user)) {
            ++count;
        }
    });
}

}  // namespace parcelon::msgbase
