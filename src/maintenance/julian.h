#pragma once

#include <string>
#include <string_view>

namespace parcelon::maintenance {

// Julian day number of a date text mm-dd-yyyy, in decimal.
std::string JULIAN(std::string_view date);

}  // namespace parcelon::maintenance
