// The door's log: one line per event, for the sysop to read on any node.
//
//   2024-05-01 13:45:10 pid=4242 port=1 user="JOHN DOE" event=posting number=3 to="MARY" ...
//
// Local date and time (ISO), the process, the caller's port ("local" at the console and in a
// maintenance run), the node when the drop file gives one, the user, the event and its
// fields. A value made only of letters, digits and . _ : / + - stands as it is; any other is
// quoted, with " and \ escaped by a backslash. Control bytes (C0, DEL and the C1 range
// 0x80-0x9f, also in what the caller typed or a drop file gave) become '?', so a line stays
// one line and nothing in it can act on the terminal the sysop reads the log on, 8-bit
// terminals included (0x9b is their CSI).
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "context/door.h"

namespace parcelon {

struct LogField {
    std::string_view name;
    std::string value;
};

// What a log line is made of: the sink it goes to, the clock that dates it and the session
// whose port, node and user it names. A door converts to it where one is at hand.
struct SessionLog {
    SessionLog(Door& door)  // not explicit: wherever there is a door, there is its log
        : sink(door.sys.log), clock(door.sys.clock), session(door.SESSION) {}
    SessionLog(platform::LogSink& log_sink, platform::Clock& log_clock, const Session& facts)
        : sink(log_sink), clock(log_clock), session(facts) {}

    platform::LogSink& sink;
    platform::Clock& clock;
    const Session& session;
};

// Writes one line for `event` with its fields, in order, through the log's sink.
void log_event(SessionLog log, std::string_view event, std::initializer_list<LogField> fields = {});
// The same for fields gathered as the event unfolds.
void log_event(SessionLog log, std::string_view event, std::span<const LogField> fields);

// A value as it appears in a log line (quoted and filtered as above).
std::string log_value(std::string_view value);

}  // namespace parcelon
