#include "msgbase/live_messages.h"

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/header_pass.h"
#include "msgbase/msgbase.h"
#include "platform/files/files.h"
#include "support/text.h"
#include "support/user_name.h"

namespace parcelon::msgbase {

int for_each_live(const std::function<void(std::string_view header)>& visit) {
    std::vector<int64_t> positions;
    platform::BinaryFile data;
    bool present = false;
    const int result = take_live_base(BaseLock::kShared, positions, data, present);
    if (result != kOk || !present) {
        return result;
    }
    for_each_header(data, positions, [&](std::string_view header) {
        if (MSGHEADER::stored_field(header, &MSGHEADER::STATUS) != "-") {
            visit(header);
        }
        return true;
    });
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
