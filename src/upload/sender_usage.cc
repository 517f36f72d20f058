/*
 * Collects the names of the sender's files in one pass over the live messages, then opens each
 * file to add up the sizes.
 */
#include "upload/sender_usage.h"

#include <set>
#include <string>

#include "msgbase/live_messages.h"
#include "msgbase/msgbase.h"
#include "platform/files/files.h"
#include "support/board_file.h"
#include "support/text.h"
#include "support/user_name.h"

namespace parcelon {

int sender_usage(std::string_view sender, int64_t& bytes) {
    bytes = 0;
    const std::string user = support::upper_case(support::normal_name(sender));
    // Upper-casing makes spellings that differ only in case one entry: a 1000-byte file sent to
    // three addressees adds 1000, not 3000.
    std::set<std::string> files;
    const int result = msgbase::for_each_live([&](std::string_view header) {
        using msgbase::MSGHEADER;
        if (support::is_stored_name(MSGHEADER::stored_field(header, &MSGHEADER::FROMNAME), user)) {
            files.insert(support::upper_case(MSGHEADER::stored_file_name(header)));
        }
    });
    // On an error the sizes are not summed, so bytes stays 0.
    if (result != msgbase::kOk) {
        return result;
    }
    for (const std::string& file : files) {
        platform::BinaryFile opened;
        int64_t size = 0;
        // The stored name must pass the board's name check before it is opened.
        if (support::is_board_file_name(file) && opened.open_read(file) == 0 &&
            opened.size(size) == 0) {
            bytes += size;
        }
    }
    return msgbase::kOk;
}

}  // namespace parcelon
