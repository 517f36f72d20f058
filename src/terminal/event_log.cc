/*
 * Builds one text line from the clock, the process, the session and the event's fields, and hands
 * it to the sink in a single write. Text values pass through log_value, which decides on quotes
 * and replaces control bytes; field names go in as they are.
 */
#include "terminal/event_log.h"

#include <span>

#include "platform/files/log_sink.h"

namespace parcelon {

namespace {

bool plain(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == ':' || c == '/' || c == '+' || c == '-';
}

// "mm-dd-yyyy" as "yyyy-mm-dd".
std::string iso_date(const std::string& date) {
    // Only the length is checked: a date of another length comes back unchanged, and "05-01-2024"
    // becomes "2024-05-01".
    if (date.size() != 10) {
        return date;
    }
    return date.substr(6, 4) + "-" + date.substr(0, 2) + "-" + date.substr(3, 2);
}

}  // namespace

std::string log_value(std::string_view value) {
    // An empty value is quoted too, so name="" shows that the field is there but empty.
    bool quote = value.empty();
    for (char c : value) {
        quote = quote || !plain(static_cast<unsigned char>(c));
    }
    if (!quote) {
        return std::string(value);
    }
    std::string text = "\"";
    for (char c : value) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // C1 (0x80-0x9f) too: a terminal that reads 8-bit controls takes 0x9b for CSI.
        if (byte < 0x20 || (byte >= 0x7f && byte <= 0x9f)) {
            text += '?';
            continue;
        }
        // The value AB"C becomes "AB\"C", so a quote inside the value cannot be taken for its end.
        if (c == '"' || c == '\\') {
            text += '\\';
        }
        text += c;
    }
    return text + "\"";
}

void log_event(SessionLog log, std::string_view event, std::initializer_list<LogField> fields) {
    // The span makes this the other overload, not a call to itself; the list outlives the call.
    log_event(log, event, std::span<const LogField>(fields.begin(), fields.size()));
}

void log_event(SessionLog log, std::string_view event, std::span<const LogField> fields) {
    const Session& s = log.session;
    std::string line = iso_date(log.clock.date()) + " " + log.clock.time_of_day();
    // Appended piece by piece: g++ 12 at -O3 warns (-Wrestrict) about "text" + a temporary.
    auto add = [&line](std::string_view name, std::string_view value) {
        line += ' ';
        line += name;
        line += '=';
        line += value;
    };
    add("pid", std::to_string(platform::process_id()));
    add("port", log_value(s.console() ? "local" : s.PORTTEXT));
    if (!s.node.empty()) {
        add("node", log_value(s.node));
    }
    add("user", log_value(s.USERNAME));
    add("event", log_value(event));
    for (const LogField& field : fields) {
        add(field.name, log_value(field.value));
    }
    log.sink.write_line(line);
}

}  // namespace parcelon
