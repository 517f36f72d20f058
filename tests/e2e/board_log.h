// The board's log as a test reads it.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/door_harness.h"
#include "platform/fake_platform.h"

namespace parcelon::e2e {

// The lines of the board's log, as name=value fields.
inline std::vector<std::map<std::string, std::string>> log_of(const BoardDir& board) {
    std::vector<std::map<std::string, std::string>> lines;
    std::istringstream in(board.read("PARCELON.LOG"));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(testing::log_fields(line));
    }
    return lines;
}

}  // namespace parcelon::e2e
