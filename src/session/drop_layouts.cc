/*
 * Turns the lines of a drop file into the caller's details. The command line picks the layout, the
 * layout picks a function that reads fixed line numbers, and the name, time and IRQ steps then run
 * the same way whatever the layout. Values read are also listed in info.fields, in the order they
 * were taken. Problems go two ways: a fault keeps the first one found with its line number, while
 * a time that had to be replaced only adds a note. Command lines must arrive in upper case, except
 * in layout_reason, which converts its own copy.
 */
#include "session/drop_layouts.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "session/command_line.h"
#include "support/text.h"
#include "support/user_name.h"

namespace parcelon {

namespace {

constexpr long kDay = 24 * 60;
// Past any comm type, and past any descriptor number Linux hands out.
constexpr long kCommTypeCeiling = 99;
constexpr long kHandleCeiling = 1L << 30;

struct Keyword {
    const char* keyword;
    Layout layout;
    const char* file_name;  // the name boards give the file, upper-cased
};
// In the order of precedence when several keywords occur.
constexpr Keyword kKeywords[] = {
    {"RBBS", Layout::kRbbs, ""},
    {"SPITFIRE", Layout::kSpitfire, ""},
    {"DOOR32", Layout::kDoor32, "DOOR32.SYS"},
    {"DOORSYS", Layout::kDoorSys, "DOOR.SYS"},
    {"CHAIN", Layout::kChain, "CHAIN.TXT"},
    {"DOORFILE", Layout::kDoorFile, "DOORFILE.SR"},
};

// Line `number` (1-based), or the empty text past the end of the file.
const std::string& line_at(const std::vector<std::string>& lines, size_t number) {
    static const std::string kNone;
    return number >= 1 && number <= lines.size() ? lines[number - 1] : kNone;
}

std::string trimmed_upper(const std::vector<std::string>& lines, size_t number) {
    return support::upper_case(support::trim_right(line_at(lines, number)));
}

std::string user_name(const std::vector<std::string>& lines, size_t number) {
    return support::upper_case(support::normal_name(line_at(lines, number)));
}

// Strips spaces only, not tabs, and returns a view into `text`, which must outlive it.
std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A count with nothing but blanks around its digits, at most `ceiling` (larger counts give
// the ceiling). False for anything else: no digits, a sign, a fraction, digits apart.
bool whole_number(std::string_view text, long ceiling, long& value) {
    text = trimmed(text);
    // The whole text is checked before the loop, which may stop early at the ceiling and would
    // miss a stray character behind it. On failure `value` is left as it was.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
        // Stops before the next multiplication, so a long run of digits cannot overflow: with
        // ceiling 99, 1234 goes 1, 12, 123 and gives 99.
        if (value > ceiling) {
            value = ceiling;
            break;
        }
    }
    return true;
}

// A day in place of a count that is unknown (-1), negative or longer than a day; `count` is
// the count without its sign.
TimeLeft time_left(bool negative, double count, double unit) {
    TimeLeft left;
    left.valid = true;
    const double minutes = count / unit;
    if (negative && count > 0) {
        left.minutes = kDay;
        left.adjusted = count == 1 ? "unknown (-1)" : "negative";
    } else if (minutes > kDay) {
        // Exactly 1440 minutes passes unchanged; 1441 is cut to 1440 and marked.
        left.minutes = kDay;
        left.adjusted = "over a day";
    } else {
        left.minutes = static_cast<long>(std::floor(minutes));
    }
    return left;
}

// Digits with an optional minus sign and, when `fraction`, a decimal point and more digits.
TimeLeft read_time(std::string_view text, bool fraction, double unit) {
    const std::string_view count = trimmed(text);
    std::string_view digits = count;
    const bool negative = digits.starts_with('-');
    if (negative) {
        digits.remove_prefix(1);
    }
    const size_t point = fraction ? digits.find('.') : std::string_view::npos;
    // Without a point, substr takes the whole count. For seconds, "90." is accepted with an empty
    // fraction and ".5" is refused for lack of whole digits; for minutes the point itself is a
    // stray character, so "12.5" is refused.
    const std::string_view whole = digits.substr(0, point);
    const std::string_view part = point == std::string_view::npos ? "" : digits.substr(point + 1);
    if (whole.empty() || whole.find_first_not_of("0123456789") != std::string_view::npos ||
        part.find_first_not_of("0123456789") != std::string_view::npos) {
        return {};
    }
    // Long runs of digits read as "more than a day" without overflowing anything.
    const double value = whole.size() > 9 ? 1e12 : support::read_number(digits);
    return time_left(negative, value, unit);
}

void take(DOORINFO& info, const char* field, std::string lines, std::string value) {
    info.fields.push_back({field, std::move(lines), std::move(value)});
}

std::string described_mode(const std::string& mode) {
    return mode == "C" ? "colour (ANSI)" : "plain text";
}

// The alias on `alias_line`, or the real name on `real_line` when it is empty.
void name_or_real_name(const std::vector<std::string>& lines, size_t alias_line, size_t real_line,
                       DOORINFO& info) {
    info.name = user_name(lines, alias_line);
    std::string from = std::to_string(alias_line);
    if (info.name.empty()) {
        info.name = user_name(lines, real_line);
        from = std::to_string(real_line) + " (line " + std::to_string(alias_line) + " empty)";
    }
    take(info, "user", from, info.name);
}

// How a port layout reaches the caller, as --explain shows it.
std::string described_port(const DOORINFO& info) {
    // comm_type and port must be set before this is called. A console session wins over whatever
    // the port line says.
    if (info.comm_type == CommType::kLocal) {
        return "none: a console session";
    }
    const long port = std::lround(support::read_number(info.port));
    if (port < 1 || port > 4) {
        return "port " + info.port + ": no port 1 to 4, nothing reaches the caller";
    }
    return "port " + std::to_string(port);
}

void port_line(DOORINFO& info, std::string lines) {
    take(info, "line", std::move(lines), described_port(info));
}

// DOOR32.SYS: how the line is reached (comm type and descriptor), then the caller.
void door32_entries(const std::vector<std::string>& lines, DOORINFO& info, DropFileFault& fault) {
    long type = 0;
    if (!whole_number(line_at(lines, 1), kCommTypeCeiling, type) || type > 2) {
        fault = {1, "comm type not 0 (local), 1 (serial) or 2"};
        type = 0;
    }
    info.comm_type = static_cast<CommType>(type);
    info.port = "0";
    if (info.comm_type != CommType::kLocal) {
        long handle = 0;
        // Tested first, because whole_number refuses any sign and would lead to the less exact
        // message.
        if (trimmed(line_at(lines, 2)) == "-1") {
            fault = {2, "descriptor -1: no connection handed over"};
        } else if (!whole_number(line_at(lines, 2), kHandleCeiling, handle) ||
                   handle >= kHandleCeiling) {
            if (fault.line == 0) {
                fault = {2, "no descriptor number"};
            }
        } else {
            // The ceiling itself was refused above, since whole_number returns it for larger
            // numbers too; what is left fits an int.
            info.comm_handle = static_cast<int>(handle);
            info.port = std::to_string(handle);
        }
    }
    const char* kinds[] = {"none: a console session", "serial terminal, descriptor ",
                           "socket, descriptor "};
    // A descriptor refused is shown as the file gives it.
    const std::string descriptor =
        info.comm_handle >= 0 ? info.port : "\"" + std::string(trimmed(line_at(lines, 2))) + "\"";
    take(info, "line", info.comm_type == CommType::kLocal ? "1" : "1, 2",
         kinds[type] + (info.comm_type == CommType::kLocal ? "" : descriptor));
    info.speed = trimmed_upper(lines, 3);
    take(info, "speed", "3", info.speed);
    name_or_real_name(lines, 7, 6, info);
    info.display_mode = support::read_number(line_at(lines, 10)) >= 1 ? "C" : "M";
    take(info, "colour", "10", described_mode(info.display_mode));
    info.node = trimmed_upper(lines, 11);
    take(info, "node", "11", info.node);
}

// DOOR.SYS: the port as "COMn:", where COM0: is a login at the board's own console.
void doorsys_entries(const std::vector<std::string>& lines, DOORINFO& info) {
    // "COM2:" gives 2 and "COM0:" gives 0. The prefix may be absent, and without a colon the rest
    // of the line is the port.
    std::string port = trimmed_upper(lines, 1);
    if (port.starts_with("COM")) {
        port.erase(0, 3);
    }
    info.port = port.substr(0, port.find(':'));
    if (info.port == "0") {
        info.comm_type = CommType::kLocal;
    }
    port_line(info, "1");
    info.speed = trimmed_upper(lines, 2);
    take(info, "speed", "2", info.speed);
    info.name = user_name(lines, 10);
    take(info, "user", "10", info.name);
    info.display_mode = trimmed_upper(lines, 20) == "GR" ? "C" : "M";
    take(info, "colour", "20", described_mode(info.display_mode));
    info.node = trimmed_upper(lines, 4);
    take(info, "node", "4", info.node);
}

// CHAIN.TXT: line 15 tells a caller on the line (1) from one at the board's console (0).
void chain_entries(const std::vector<std::string>& lines, DOORINFO& info) {
    name_or_real_name(lines, 2, 3, info);
    info.port = trimmed_upper(lines, 21);
    long remote = 1;
    if (whole_number(line_at(lines, 15), 1, remote) && remote == 0) {
        info.comm_type = CommType::kLocal;
    }
    port_line(info, "15, 21");
    info.speed = trimmed_upper(lines, 20);
    take(info, "speed", "20", info.speed);
    // The ceiling of 1 turns each larger number into 1, so 1 and above mean colour.
    long ansi = 0;
    info.display_mode = whole_number(line_at(lines, 14), 1, ansi) && ansi == 1 ? "C" : "M";
    take(info, "colour", "14", described_mode(info.display_mode));
}

// DOORFILE.SR: port 0 is a login at the board's own console.
void doorfile_entries(const std::vector<std::string>& lines, DOORINFO& info) {
    name_or_real_name(lines, 1, 8, info);
    info.port = trimmed_upper(lines, 6);
    if (info.port == "0") {
        info.comm_type = CommType::kLocal;
    }
    port_line(info, "6");
    info.speed = trimmed_upper(lines, 5);
    take(info, "speed", "5", info.speed);
    long ansi = 0;
    info.display_mode = whole_number(line_at(lines, 2), 1, ansi) && ansi == 1 ? "C" : "M";
    take(info, "colour", "2", described_mode(info.display_mode));
}

// SPITFIRE and RBBS, the layouts the door began with.
void first_layouts(Layout layout, const std::vector<std::string>& lines, DOORINFO& info) {
    // Unlike the other four layouts, these two do not set comm_type, whatever the port line says.
    if (layout == Layout::kSpitfire) {
        info.name = user_name(lines, 2);
        take(info, "user", "2", info.name);
        info.port = trimmed_upper(lines, 6);
        port_line(info, "6");
        info.speed = trimmed_upper(lines, 5);
        take(info, "speed", "5", info.speed);
        info.display_mode = support::trim_right(line_at(lines, 10)) == "TRUE" ? "C" : "M";
        take(info, "colour", "10", described_mode(info.display_mode));
        return;
    }
    // Boards that know the caller by a one-word alias leave the last-name line empty.
    info.name = user_name(lines, 7);
    // The blank is added only when both parts exist; either one alone is the name.
    if (std::string last = user_name(lines, 8); !last.empty()) {
        info.name = info.name.empty() ? last : info.name + " " + last;
    }
    take(info, "user", "7, 8", info.name);
    std::string com = support::trim_right(line_at(lines, 4));
    // Takes the fourth character, the 2 of "COM2:". The length test also keeps substr from
    // throwing on a line shorter than three characters.
    info.port = com.size() >= 4 ? support::upper_case(com.substr(3, 1)) : "";
    port_line(info, "4");
    const std::string& speed = line_at(lines, 5);
    info.speed = speed.substr(0, speed.find(' '));
    take(info, "speed", "5", info.speed);
    info.display_mode = support::trim_right(line_at(lines, 10)) == "1" ? "C" : "M";
    take(info, "colour", "10", described_mode(info.display_mode));
}

// The line that holds the time left, and whether it counts seconds.
size_t time_line(Layout layout, bool& seconds) {
    seconds = layout == Layout::kChain;
    switch (layout) {
        case Layout::kSpitfire:
        case Layout::kDoorFile:
            return 7;
        case Layout::kRbbs:
            return 12;
        case Layout::kDoor32:
            return 9;
        case Layout::kDoorSys:
            return 19;
        case Layout::kChain:
            return 16;
        case Layout::kNone:
            break;
    }
    return 0;
}

void time_entry(Layout layout, const std::vector<std::string>& lines, DOORINFO& info,
                DropFileFault& fault) {
    bool seconds = false;
    const size_t line = time_line(layout, seconds);
    const std::string& text = line_at(lines, line);
    const TimeLeft left = seconds ? read_seconds_left(text) : read_minutes_left(text);
    if (!left.valid) {
        // An earlier fault is kept, since the first one counts. Without a valid time, time_allowed
        // is not set and no entry is listed.
        if (fault.line == 0) {
            fault = {static_cast<int>(line),
                     seconds ? "no number of seconds left" : "no whole number of minutes left"};
        }
        return;
    }
    info.time_allowed = minutes_to_clock_text(left.minutes);
    take(info, "minutes", std::to_string(line), std::to_string(left.minutes));
    // A replaced time is not a fault: the day is used, and the note keeps the file's own text and
    // the reason.
    if (!left.adjusted.empty()) {
        info.notes.push_back({static_cast<int>(line), std::string(trimmed(text)), left.adjusted,
                              std::to_string(left.minutes) + " minutes (a day)"});
    }
}

size_t name_line(Layout layout) {
    switch (layout) {
        case Layout::kSpitfire:
        case Layout::kChain:
            return 2;
        case Layout::kRbbs:
            return 7;
        case Layout::kDoor32:
            return 6;
        case Layout::kDoorSys:
            return 10;
        case Layout::kDoorFile:
            return 1;
        case Layout::kNone:
            break;
    }
    return 0;
}

}  // namespace

TimeLeft read_minutes_left(std::string_view text) {
    return read_time(text, false, 1);
}

// Accepts a fraction, divides by 60 and rounds down: "5430.75" gives 90 minutes.
TimeLeft read_seconds_left(std::string_view text) {
    return read_time(text, true, 60);
}

std::string minutes_to_clock_text(long minutes) {
    // The clamp keeps each result a single digit. 754 gives 754 / 600 = 1, 12 % 10 = 2, 34 / 10 =
    // 3 and 754 % 10 = 4, so "12:34:00"; a full day gives "24:00:00".
    minutes = std::clamp(minutes, 0L, kDay);
    std::string text = "00:00:00";
    text[0] = static_cast<char>('0' + minutes / 600);
    text[1] = static_cast<char>('0' + minutes / 60 % 10);
    text[3] = static_cast<char>('0' + minutes % 60 / 10);
    text[4] = static_cast<char>('0' + minutes % 10);
    return text;
}

// Keywords are tried before the file name, so "/BBS/DOOR.SYS CHAIN" is read as CHAIN.TXT. Both
// comparisons are against capitals, so `cmdline` must already be in upper case.
Layout drop_file_layout(std::string_view cmdline) {
    // The first word is the path; only the words after it name a layout.
    for (const Keyword& k : kKeywords) {
        if (has_word(cmdline, k.keyword, 1)) {
            return k.layout;
        }
    }
    const std::vector<std::string_view> words = command_words(cmdline);
    if (words.empty()) {
        return Layout::kNone;
    }
    std::string_view name = words.front();
    if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    for (const Keyword& k : kKeywords) {
        // Empty table names are skipped: a path ending in a slash leaves an empty name, which
        // would otherwise match RBBS.
        if (*k.file_name != '\0' && name == k.file_name) {
            return k.layout;
        }
    }
    return Layout::kNone;
}

const char* layout_keyword(Layout layout) {
    for (const Keyword& k : kKeywords) {
        if (k.layout == layout) {
            return k.keyword;
        }
    }
    return "";
}

std::string layout_reason(std::string_view command_line) {
    const std::string cmdline = support::upper_case(command_line);
    const Layout layout = drop_file_layout(cmdline);
    if (layout == Layout::kNone) {
        return "";
    }
    if (has_word(cmdline, layout_keyword(layout), 1)) {
        return std::string("keyword ") + layout_keyword(layout);
    }
    // Taken from the line as typed, to show the name in its own case. front() has a word to
    // return: without a keyword, the layout can only have come from the first word.
    std::string_view path = command_words(command_line).front();
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is kept.
    return "file name " + std::string(path.substr(path.rfind('/') + 1));
}

// Needs `cmdline` in upper case. The result is filled as far as the lines allow even when `fault`
// is set, so it may be incomplete then.
DOORINFO door_info_from_lines(const std::vector<std::string>& lines, std::string_view cmdline,
                              DropFileFault& fault) {
    DOORINFO info;
    fault = {};
    const Layout layout = drop_file_layout(cmdline);
    switch (layout) {
        case Layout::kSpitfire:
        case Layout::kRbbs:
            first_layouts(layout, lines, info);
            break;
        case Layout::kDoor32:
            door32_entries(lines, info, fault);
            break;
        case Layout::kDoorSys:
            doorsys_entries(lines, info);
            break;
        case Layout::kChain:
            chain_entries(lines, info);
            break;
        case Layout::kDoorFile:
            doorfile_entries(lines, info);
            break;
        case Layout::kNone:
            break;
    }
    // A fault in the connection lines comes before a missing name, and a missing name before a
    // missing time.
    if (fault.line == 0 && info.name.empty()) {
        fault = {static_cast<int>(name_line(layout)), "no user name"};
    }
    time_entry(layout, lines, info, fault);
    info.irq = "0";
    const std::vector<std::string_view> words = command_words(cmdline);
    // Starts past the drop file's path. The first match wins: "IRQ5" gives 5, and a bare "IRQ"
    // gives an empty text, as substr may start at the very end.
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i].starts_with("IRQ")) {
            info.irq = std::string(words[i].substr(3, 1));
            break;
        }
    }
    return info;
}

}  // namespace parcelon
