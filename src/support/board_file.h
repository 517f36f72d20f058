#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parcelon::support {

// True for a plain name of a file in the current directory that the door may receive, send,
// copy or delete on a caller's behalf: 1 to 12 characters, each printable ASCII (33-126) and
// none of / \ : * ? " < > | (the characters DOS kept out of names: no path, no drive, no
// wildcard, nothing a shell or a terminal would act on); not "." or ".."; not a file of the
// message base (MESSAGES.*, TEMP.*) and not a protocol batch file (XMODEM-D.BAT ...
// ZMODEM-U.BAT). Letter case is ignored, as DOS did.
bool is_board_file_name(std::string_view name);

// The name of a protocol batch file, [XYZ]MODEM-[DU].BAT in any letter case: the protocol's
// letter (X, Y or Z) and the direction (D: the door sends, U: the door receives).
struct BatchFileName {
    char protocol;
    char direction;
};
std::optional<BatchFileName> batch_file_name(std::string_view name);

// What keeps `name` from being a board file name, as the end of a sentence for the caller
// ("it is blank", "it is longer than 12 characters", "it holds the character \"*\"", ...);
// "" for a board file name.
std::string board_file_name_problem(std::string_view name);

}  // namespace parcelon::support
