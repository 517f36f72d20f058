// What the sysop set for every session of this board.
#pragma once

#include <string>

namespace parcelon {

inline constexpr const char* kDefaultBoardName = "the Bulletin Board";

struct Settings {
    std::string board_name = kDefaultBoardName;
    // Minutes a caller may type nothing at a prompt before the session ends; 0: no limit.
    int idle_minutes = 0;
    // PARCELON_CHARSET as the sysop set it; the set chosen for the caller from it is the
    // caller's terminal's.
    std::string charset_setting;
};

}  // namespace parcelon
