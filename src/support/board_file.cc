/*
 * Decides by a chain of refusals whether a name may serve as a board file: length and dot names
 * first, then each character, then the names reserved for the door's own files.
 */
#include "support/board_file.h"

#include <string>

#include "support/text.h"

namespace parcelon::support {

bool is_board_file_name(std::string_view name) {
    if (name.empty() || name.size() > 12 || name == "." || name == "..") {
        return false;
    }
    constexpr std::string_view kForbidden = "/\\:*?\"<>|";
    for (unsigned char c : name) {
        // With c unsigned, bytes from 128 up compare as above 126 and are refused.
        if (c < 33 || c > 126 || kForbidden.find(static_cast<char>(c)) != kForbidden.npos) {
            return false;
        }
    }
    std::string upper = upper_case(name);
    if (upper.starts_with("MESSAGES.") || upper.starts_with("TEMP.")) {
        return false;
    }
    for (const char* protocol : {"XMODEM-", "YMODEM-", "ZMODEM-"}) {
        if (upper == std::string(protocol) + "D.BAT" || upper == std::string(protocol) + "U.BAT") {
            return false;
        }
    }
    return true;
}

}  // namespace parcelon::support
