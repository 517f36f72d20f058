#include "session/readdoor.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/regular_file.h"
#include "session/local_notice.h"
#include "support/text.h"

namespace parcelon {

namespace {

constexpr size_t kLineLimit = 100;
// Far more than 100 lines of a drop file take; a file without line ends is not read on for ever.
constexpr size_t kByteLimit = 64 * 1024;
constexpr const char* kNotFound = "Door Data File Not Found!";
constexpr char kEndOfFile = '\x1a';
constexpr int kLastMinute = 23 * 60 + 59;

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

// Line `number` (1-based), or the empty text past the end of the file.
const std::string& line_at(const std::vector<std::string>& lines, size_t number) {
    static const std::string kNone;
    return number >= 1 && number <= lines.size() ? lines[number - 1] : kNone;
}

std::string trimmed_upper(const std::vector<std::string>& lines, size_t number) {
    return support::upper_case(support::trim_right(line_at(lines, number)));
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
    std::string_view count = minutes;
    while (!count.empty() && count.front() == ' ') {
        count.remove_prefix(1);
    }
    while (!count.empty() && count.back() == ' ') {
        count.remove_suffix(1);
    }
    bool digits = !count.empty() && count.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) {
        return "00:" + std::string(minutes) + ":00";
    }
    int value = 0;
    for (char c : count) {
        value = value * 10 + (c - '0');
        if (value > kLastMinute) {
            value = kLastMinute;
            break;
        }
    }
    std::string text = "00:00:00";
    text[0] = static_cast<char>('0' + value / 600);
    text[1] = static_cast<char>('0' + value / 60 % 10);
    text[3] = static_cast<char>('0' + value % 60 / 10);
    text[4] = static_cast<char>('0' + value % 10);
    return text;
}

DOORINFO door_info_from_lines(const std::vector<std::string>& lines, std::string_view cmdline) {
    DOORINFO info;
    if (contains(cmdline, "SPITFIRE")) {
        info.name = trimmed_upper(lines, 2);
        info.port = trimmed_upper(lines, 6);
        info.speed = trimmed_upper(lines, 5);
        info.display_mode = support::trim_right(line_at(lines, 10)) == "TRUE" ? "C" : "M";
        info.time_allowed = minutes_to_clock_text(line_at(lines, 7));
    }
    if (contains(cmdline, "RBBS")) {
        // Boards that know the caller by a one-word alias leave the last-name line empty.
        std::string last = trimmed_upper(lines, 8);
        info.name = trimmed_upper(lines, 7);
        if (!last.empty()) {
            info.name += " " + last;
        }
        std::string com = support::trim_right(line_at(lines, 4));
        info.port = com.size() >= 4 ? support::upper_case(com.substr(3, 1)) : "";
        const std::string& speed = line_at(lines, 5);
        info.speed = speed.substr(0, speed.find(' '));
        info.display_mode = support::trim_right(line_at(lines, 10)) == "1" ? "C" : "M";
        info.time_allowed = minutes_to_clock_text(line_at(lines, 12));
    }
    info.irq = "0";
    if (size_t at = cmdline.find("IRQ"); at != std::string_view::npos) {
        info.irq = std::string(cmdline.substr(at + 3, 1));
    }
    return info;
}

void READDOOR(Door& door, std::string_view command_line, DOORINFO& info) {
    std::string cmdline = support::upper_case(command_line);
    if (!contains(cmdline, "SPITFIRE") && !contains(cmdline, "RBBS")) {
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
    info = door_info_from_lines(lines, cmdline);
}

}  // namespace parcelon
