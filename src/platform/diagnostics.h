// The door's last word to whoever started it, once the local screen has given the terminal
// back: a line on standard error. And what it prints when asked about itself, on standard
// output.
#pragma once

#include <string>
#include <string_view>

namespace parcelon::platform {

// Writes "parcelon: " + text + a line end to standard error; failures are ignored.
void write_diagnostic(std::string_view text);

// Writes the text as it stands to standard output; failures are ignored.
void write_output(std::string_view text);

// The directory `from_binary` names relative to the running program's own directory (such as
// "../share/doc/parcelon") when it is there, so that a package installed under another prefix
// than the build was configured with names its own files; otherwise `configured`.
std::string installed_dir(std::string_view from_binary, std::string_view configured);

}  // namespace parcelon::platform
