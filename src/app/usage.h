// What the door says about itself when asked with --help or --version instead of being started
// by a board: the command lines, the settings, the sysop's keys and where the documents are.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parcelon {

// "parcelon" and the version without its "v".
std::string version_text();

// The usage text; `doc_dir` is where the installed documents are.
std::string usage_text(std::string_view doc_dir);

// The text to print when the arguments are exactly "--help" or exactly "--version"; nothing
// for any other arguments, which are the board's command line as before.
std::optional<std::string> information_asked(const std::vector<std::string>& args,
                                             std::string_view doc_dir);

}  // namespace parcelon
