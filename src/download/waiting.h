// How many files wait for a user: told by a board's logon script (parcelon --waiting NAME) and
// by the main menu.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parcelon {

// "You have N file(s) waiting in Parcelon." for a count of 1 or more, "" for none.
std::string waiting_line(int count);

// The files waiting for `name`, counted under the shared base lock as the scan would show
// them; nothing in the directory changes. Returns 0 or a message base error code.
int count_waiting(std::string_view name, int& count);

// For the arguments "--waiting" NAME...: the line to print (with its line end, "" for none),
// or the one-line error in `failure`. Nothing for other arguments. The name's words may come
// as separate arguments, as a logon script that does not quote them hands them over.
std::optional<std::string> waiting_asked(const std::vector<std::string>& args,
                                         std::string& failure);

}  // namespace parcelon
