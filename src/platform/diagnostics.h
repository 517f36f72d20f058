// The door's last word to whoever started it, once the local screen has given the terminal
// back: a line on standard error. And what it prints when asked about itself, on standard
// output.
#pragma once

#include <string_view>

namespace parcelon::platform {

// Writes "parcelon: " + text + a line end to standard error; failures are ignored.
void write_diagnostic(std::string_view text);

// Writes the text as it stands to standard output; failures are ignored.
void write_output(std::string_view text);

}  // namespace parcelon::platform
