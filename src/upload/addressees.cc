/*
 * Splits the typed text at commas and sorts the names into those kept and those dropped with a
 * note. The upper-case keys of the kept names serve to find repeats, while the names themselves
 * keep the form normal_name gives.
 */
#include "upload/addressees.h"

#include <algorithm>

#include "msgbase/msgbase.h"
#include "support/text.h"
#include "support/user_name.h"

namespace parcelon {

Addressees read_addressees(std::string_view typed, std::string_view sender, int limit) {
    Addressees result;
    const std::string self = support::upper_case(support::normal_name(sender));
    std::vector<std::string> upper;
    size_t start = 0;
    // The end counts as a comma: for "A,B" start goes 0, 2, 4, and 4 is past the size of 3, which
    // ends the loop.
    while (start <= typed.size()) {
        size_t comma = typed.find(',', start);
        if (comma == std::string_view::npos) {
            comma = typed.size();
        }
        const std::string name = support::normal_name(typed.substr(start, comma - start));
        start = comma + 1;
        if (name.empty()) {
            continue;
        }
        if (name.size() > msgbase::kNameWidth) {
            result.problem = Addressees::Problem::kTooLong;
            // Leaves names and dropped only partly filled, so problem has to be looked at first.
            return result;
        }
        const std::string key = support::upper_case(name);
        if (key == self) {
            result.dropped.push_back(key + " is your own name: dropped.");
        } else if (std::find(upper.begin(), upper.end(), key) != upper.end()) {
            result.dropped.push_back(key + " is named twice: one message goes to that user.");
        } else {
            upper.push_back(key);
            result.names.push_back(name);
        }
    }
    // Counted after the drops, so a repeated name or the sender's own uses up no place.
    if (result.names.size() > static_cast<size_t>(limit)) {
        result.problem = Addressees::Problem::kTooMany;
    }
    return result;
}

size_t addressee_field_width(int limit) {
    // At least one name, since names - 1 is unsigned and would wrap at 0.
    const size_t names = static_cast<size_t>(limit < 1 ? 1 : limit);
    return names * msgbase::kNameWidth + (names - 1) * 2;
}

}  // namespace parcelon
