// The one form of a user's name that the door stores and compares: the addressee typed on the
// upload form, the caller's name from the drop file, the addressee read back from a message.
// Blanks at either end are dropped and every run of blanks inside counts as one, so that
// "JOHN  SMITH", " JOHN SMITH" and "JOHN SMITH" are the same user.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace parcelon::support {

// Blanks (spaces and tabs) removed at both ends, each inner run of them made one space;
// nothing else changes (letter case included).
std::string normal_name(std::string_view name);

// True when the name `stored` in a message header, in its one form, is `user` (already in its
// one form and upper case), compared without making that form: bases written before names were
// stored in their one form may hold extra blanks. A blank `user` is nobody and matches nothing.
bool is_stored_name(std::string_view stored, std::string_view user);

}  // namespace parcelon::support
