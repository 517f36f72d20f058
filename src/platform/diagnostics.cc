#include "platform/diagnostics.h"

#include <unistd.h>

#include <string>

#include "platform/files/write_all.h"

namespace parcelon::platform {

void write_diagnostic(std::string_view text) {
    std::string line = "parcelon: ";
    line += text;
    line += '\n';
    write_all(STDERR_FILENO, line);  // nowhere left to tell of a failure
}

void write_output(std::string_view text) {
    write_all(STDOUT_FILENO, text);
}

}  // namespace parcelon::platform
