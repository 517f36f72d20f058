/*
 * Decides which file names a caller may use and says why a name is refused.
 * board_file_name_problem returns the first reason its checks find, and is_board_file_name only
 * asks whether that reason is empty, so both answer by the same rules. batch_file_name recognises
 * the protocol batch files and serves as the last of those checks.
 */
#include "support/board_file.h"

#include <string>

#include "platform/files/files.h"
#include "support/text.h"

namespace parcelon::support {

namespace {

constexpr size_t kNameLength = 12;

// The character as the caller sees it named: quoted when printable, by its code otherwise.
std::string shown_character(unsigned char c) {
    if (c > 32 && c < 127) {
        return "the character \"" + std::string(1, static_cast<char>(c)) + "\"";
    }
    return c == ' ' ? std::string("a blank") : "the character code " + std::to_string(c);
}

}  // namespace

// The length test must stay first, because substr throws when its start lies past the end of a
// shorter name. In "zmodem-u.bat" positions 0 and 7 give Z and U.
std::optional<BatchFileName> batch_file_name(std::string_view name) {
    // [XYZ] MODEM- [DU] .BAT
    if (name.size() != 12 || !platform::equal_ignoring_case(name.substr(1, 6), "MODEM-") ||
        !platform::equal_ignoring_case(name.substr(8), ".BAT")) {
        return std::nullopt;
    }
    const char protocol = upper_letter(name[0]);
    const char direction = upper_letter(name[7]);
    if ((protocol != 'X' && protocol != 'Y' && protocol != 'Z') ||
        (direction != 'D' && direction != 'U')) {
        return std::nullopt;
    }
    return BatchFileName{protocol, direction};
}

std::string board_file_name_problem(std::string_view name) {
    // An empty name counts as blank too, as the search finds nothing in it.
    if (name.find_first_not_of(" \t") == std::string_view::npos) {
        return "it is blank";
    }
    if (name.size() > kNameLength) {
        return "it is longer than " + std::to_string(kNameLength) + " characters";
    }
    if (name == "." || name == "..") {
        return "it names a directory";
    }
    constexpr std::string_view kForbidden = "/\\:*?\"<>|";
    for (unsigned char c : name) {
        // A blank inside a name is refused here: "A B.TXT" gives "it holds a blank".
        if (c < 33 || c > 126 || kForbidden.find(static_cast<char>(c)) != kForbidden.npos) {
            return "it holds " + shown_character(c);
        }
    }
    // A name of 12 characters at most, upper-cased in place: a purge asks this of thousands.
    char buffer[kNameLength];
    // The length check above keeps this loop inside the buffer, which gets no closing zero; the
    // view carries the length.
    for (size_t i = 0; i < name.size(); ++i) {
        buffer[i] = upper_letter(name[i]);
    }
    const std::string_view upper(buffer, name.size());
    // The dot belongs to the test: "messages.bak" is refused, "MESSAGES" passes.
    if (upper.starts_with("MESSAGES.") || upper.starts_with("TEMP.")) {
        return "it is a name of the message base";
    }
    if (batch_file_name(upper)) {
        return "it is a name of a protocol batch file";
    }
    return "";
}

bool is_board_file_name(std::string_view name) {
    return !name.empty() && board_file_name_problem(name).empty();
}

}  // namespace parcelon::support
