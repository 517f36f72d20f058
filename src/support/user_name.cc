/*
 * Copies a name in one pass, holding back each run of blanks until a later character shows that it
 * stands inside the name.
 */
#include "support/user_name.h"

namespace parcelon::support {

std::string normal_name(std::string_view name) {
    std::string normal;
    bool blank_pending = false;
    for (const char c : name) {
        if (c == ' ' || c == '\t') {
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

}  // namespace parcelon::support
