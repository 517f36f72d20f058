#include "session/readdoor.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files/regular_file.h"
#include "session/command_line.h"
#include "support/text.h"
#include "support/user_name.h"
#include "terminal/local_notice.h"

namespace parcelon {

namespace {

constexpr size_t kLineLimit = 100;
// Far more than 100 lines of a drop file take; a file without line ends is not read on for ever.
constexpr size_t kByteLimit = 64 * 1024;
constexpr const char* kNotFound = "Door Data File Not Found!";
constexpr char kEndOfFile = '\x1a';
constexpr long kLastMinute = 23 * 60 + 59;
// Past any comm type, and past any descriptor number Linux hands out.
constexpr long kCommTypeCeiling = 99;
constexpr long kHandleCeiling = 1L << 30;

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

// A count with nothing but blanks around its digits, at most `ceiling` (larger counts give
// the ceiling). False for anything else: no digits, a sign, a fraction, digits apart.
bool whole_number(std::string_view text, long ceiling, long& value) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return false;
    }
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
        if (value > ceiling) {
            value = ceiling;
            break;
        }
    }
    return true;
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
        if (!whole_number(line_at(lines, 2), kHandleCeiling, handle) || handle >= kHandleCeiling) {
            if (fault.line == 0) {
                fault = {2, "no descriptor number"};
            }
        } else {
            info.comm_handle = static_cast<int>(handle);
            info.port = std::to_string(handle);
        }
    }
    info.speed = trimmed_upper(lines, 3);
    info.name = user_name(lines, 7);
    if (info.name.empty()) {
        info.name = user_name(lines, 6);
    }
    info.display_mode = support::read_number(line_at(lines, 10)) >= 1 ? "C" : "M";
    info.node = trimmed_upper(lines, 11);
}

// DOOR.SYS: the port as "COMn:", where COM0: is a login at the board's own console.
void doorsys_entries(const std::vector<std::string>& lines, DOORINFO& info) {
    std::string port = trimmed_upper(lines, 1);
    if (port.starts_with("COM")) {
        port.erase(0, 3);
    }
    info.port = port.substr(0, port.find(':'));
    if (info.port == "0") {
        info.comm_type = CommType::kLocal;
    }
    info.speed = trimmed_upper(lines, 2);
    info.node = trimmed_upper(lines, 4);
    info.name = user_name(lines, 10);
    info.display_mode = trimmed_upper(lines, 20) == "GR" ? "C" : "M";
}

// Reads the first lines of a DOS text file. Returns 0 or an errno value.
int read_text_lines(const std::string& path, std::vector<std::string>& lines) {
    lines.clear();
    std::string bytes;
    if (int error = platform::read_regular_file(path, kByteLimit, bytes); error != 0) {
        return error;
    }
    std::string line;
    bool after_cr = false;
    for (char c : bytes) {
        if (c == kEndOfFile) {
            break;
        }
        if (c == '\n' && after_cr) {
            after_cr = false;
            continue;
        }
        after_cr = c == '\r';
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            if (lines.size() == kLineLimit) {
                return 0;
            }
            continue;
        }
        line.push_back(c);
    }
    if (!line.empty()) {
        lines.push_back(std::move(line));
    }
    return 0;
}

// The notice for a drop file that cannot be read: the screen's words, and for a file that is
// there, the path and what is wrong with it.
std::string not_found_notice(const std::string& path, int error) {
    std::string notice = kNotFound;
    if (error == ENOENT) {
        return notice;
    }
    const std::string reason = error == EINVAL ? "not a regular file" : std::strerror(error);
    return notice + " (" + path + ": " + reason + ")";
}

}  // namespace

std::string minutes_to_clock_text(std::string_view minutes) {
    long value = 0;
    if (!whole_number(minutes, kLastMinute, value)) {
        return "";
    }
    std::string text = "00:00:00";
    text[0] = static_cast<char>('0' + value / 600);
    text[1] = static_cast<char>('0' + value / 60 % 10);
    text[3] = static_cast<char>('0' + value % 60 / 10);
    text[4] = static_cast<char>('0' + value % 10);
    return text;
}

Layout drop_file_layout(std::string_view cmdline) {
    // The first word is the path; only the words after it name a layout.
    static constexpr struct {
        const char* keyword;
        Layout layout;
    } kKeywords[] = {{"RBBS", Layout::kRbbs},
                     {"SPITFIRE", Layout::kSpitfire},
                     {"DOOR32", Layout::kDoor32},
                     {"DOORSYS", Layout::kDoorSys}};
    for (const auto& k : kKeywords) {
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
    if (name == "DOOR32.SYS") {
        return Layout::kDoor32;
    }
    if (name == "DOOR.SYS") {
        return Layout::kDoorSys;
    }
    return Layout::kNone;
}

DOORINFO door_info_from_lines(const std::vector<std::string>& lines, std::string_view cmdline,
                              DropFileFault& fault) {
    DOORINFO info;
    fault = {};
    size_t name_line = 0;
    size_t minutes_line = 0;
    switch (drop_file_layout(cmdline)) {
        case Layout::kSpitfire:
            name_line = 2;
            info.name = user_name(lines, 2);
            info.port = trimmed_upper(lines, 6);
            info.speed = trimmed_upper(lines, 5);
            info.display_mode = support::trim_right(line_at(lines, 10)) == "TRUE" ? "C" : "M";
            minutes_line = 7;
            break;
        case Layout::kRbbs: {
            name_line = 7;
            // Boards that know the caller by a one-word alias leave the last-name line empty.
            info.name = user_name(lines, 7);
            if (std::string last = user_name(lines, 8); !last.empty()) {
                info.name = info.name.empty() ? last : info.name + " " + last;
            }
            std::string com = support::trim_right(line_at(lines, 4));
            info.port = com.size() >= 4 ? support::upper_case(com.substr(3, 1)) : "";
            const std::string& speed = line_at(lines, 5);
            info.speed = speed.substr(0, speed.find(' '));
            info.display_mode = support::trim_right(line_at(lines, 10)) == "1" ? "C" : "M";
            minutes_line = 12;
            break;
        }
        case Layout::kDoor32:
            door32_entries(lines, info, fault);
            name_line = 6;
            minutes_line = 9;
            break;
        case Layout::kDoorSys:
            doorsys_entries(lines, info);
            name_line = 10;
            minutes_line = 19;
            break;
        case Layout::kNone:
            break;
    }
    info.time_allowed = minutes_to_clock_text(line_at(lines, minutes_line));
    info.irq = "0";
    const std::vector<std::string_view> words = command_words(cmdline);
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i].starts_with("IRQ")) {
            info.irq = std::string(words[i].substr(3, 1));
            break;
        }
    }
    if (fault.line == 0 && info.name.empty()) {
        fault = {static_cast<int>(name_line), "no user name"};
    }
    if (fault.line == 0 && info.time_allowed.empty()) {
        fault = {static_cast<int>(minutes_line), "no whole number of minutes left"};
    }
    return info;
}

void READDOOR(Door& door, std::string_view command_line, DOORINFO& info) {
    std::string cmdline = support::upper_case(command_line);
    if (drop_file_layout(cmdline) == Layout::kNone) {
        local_clear(door);
        constexpr const char* kFormatMissing = "Door Format Missing in Command Line.";
        local_print(door, kFormatMissing);
        end_with_notice(door, kFormatMissing);
    }
    // The path as the board wrote it: upper-casing would lose a Linux file name.
    std::string path(command_line.substr(0, command_line.find(' ')));
    std::vector<std::string> lines;
    if (const int error = read_text_lines(path, lines); error != 0) {
        door.sys.console.bell();
        local_clear(door);
        local_print(door, kNotFound);
        end_with_notice(door, not_found_notice(path, error));
    }
    DropFileFault fault;
    info = door_info_from_lines(lines, cmdline, fault);
    if (fault.line != 0) {
        const std::string notice = "Door Data File " + path + ", line " +
                                   std::to_string(fault.line) + ": " + fault.what + ".";
        door.sys.console.bell();
        local_clear(door);
        local_print(door, notice);
        end_with_notice(door, notice);
    }
}

}  // namespace parcelon
