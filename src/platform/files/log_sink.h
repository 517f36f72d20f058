// Where the door's log lines go: the sysop's record of what happened on every node.
#pragma once

#include <string_view>

namespace parcelon::platform {

// The log's file, in the board directory, where the setting names no other.
inline constexpr const char* kDefaultLogName = "PARCELON.LOG";

class LogSink {
  public:
    virtual ~LogSink() = default;
    // Appends one whole line (given without its line end). A line that cannot be written is
    // lost; the session goes on.
    virtual void write_line(std::string_view line) = 0;
};

// The number that tells the processes of several nodes apart in one log.
int process_id();

}  // namespace parcelon::platform
