/*
 * Brings user names to one form, and compares a stored name with such a form in a single pass
 * without building a string.
 */
#include "support/user_name.h"

namespace parcelon::support {

std::string normal_name(std::string_view name) {
    std::string normal;
    bool blank_pending = false;
    for (const char c : name) {
        if (c == ' ' || c == '\t') {
            // A blank is only noted here and written before the next character, so leading and
            // trailing ones vanish.
            blank_pending = !normal.empty();
            continue;
        }
        if (blank_pending) {
            normal.push_back(' ');
            blank_pending = false;
        }
        normal.push_back(c);
    }
    return normal;
}

bool is_stored_name(std::string_view stored, std::string_view user) {
    if (user.empty()) {
        return false;
    }
    size_t at = 0;
    bool blank = false;
    for (const char c : stored) {
        if (c == ' ' || c == '\t') {
            blank = at > 0;
            continue;
        }
        if (blank) {
            if (at == user.size() || user[at] != ' ') {
                return false;
            }
            ++at;
            blank = false;
        }
        if (at == user.size() || user[at] != c) {
            return false;
        }
        ++at;
    }
    // Stored "JOHN" against user "JOHN SMITH" gets here with 4 of 10 characters matched and fails.
    return at == user.size();
}

}  // namespace parcelon::support
