// The addressees of one upload: the form's To holds one name or several separated by commas,
// and each gets a message of their own naming the one file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace parcelon {

struct Addressees {
    enum class Problem { kNone, kTooLong, kTooMany };
    // Each name in its one form (support::normal_name), in the order typed, each once.
    std::vector<std::string> names;
    // A line for the caller for each name dropped: named twice, or the sender's own.
    std::vector<std::string> dropped;
    Problem problem = Problem::kNone;
};

// Reads the To of the form for the sender `sender`, allowing up to `limit` names. Empty pieces
// between commas are passed over. A name longer than a message header holds is kTooLong (the
// form asks again, since a cut name is another user's); more than `limit` names that stay is
// kTooMany. Names are compared in upper case, as the base stores them.
Addressees read_addressees(std::string_view typed, std::string_view sender, int limit);

// How many characters the To field takes for `limit` names: each of a message header's width,
// with a comma and a blank between them.
size_t addressee_field_width(int limit);

}  // namespace parcelon
