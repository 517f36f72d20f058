// The one way a session ends.
#pragma once

#include <string>

namespace parcelon {

// Thrown by the session exits (and the fatal start-up notices) after they have done their
// work; main catches it, restores the terminal and returns 0. A start-up notice rides along,
// so that it can be repeated once the local screen has given the terminal back; the reason is
// the one the log's end line gives ("carrier-lost", "time-up", ...), for what is undone on the
// way out to say why.
struct SessionEnd {
    std::string notice;
    std::string reason = {};
};

}  // namespace parcelon
