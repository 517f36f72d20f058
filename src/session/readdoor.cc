#include "session/readdoor.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files/regular_file.h"
#include "platform/line/descriptor.h"
#include "session/command_line.h"
#include "support/text.h"
#include "terminal/local_notice.h"

namespace parcelon {

namespace {

constexpr size_t kLineLimit = 100;
// Far more than 100 lines of a drop file take; a file without line ends is not read on for ever.
constexpr size_t kByteLimit = 64 * 1024;
constexpr char kEndOfFile = '\x1a';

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
    std::string notice = kDropFileNotFound;
    if (error == ENOENT) {
        return notice;
    }
    return notice + " (" + path + ": " + unreadable_reason(error) + ")";
}

}  // namespace

int read_drop_lines(const std::string& path, std::vector<std::string>& lines) {
    return read_text_lines(path, lines);
}

std::string unreadable_reason(int error) {
    return error == EINVAL ? "not a regular file" : std::strerror(error);
}

DropFileFault socket_fault(const DOORINFO& info) {
    // Descriptors 0 to 2 are the door's own; opening the line refuses them with its reason.
    if (info.comm_type != CommType::kTelnet || info.comm_handle <= 2) {
        return {};
    }
    const std::string descriptor = "descriptor " + std::to_string(info.comm_handle);
    switch (platform::descriptor_kind(info.comm_handle)) {
        case platform::DescriptorKind::kSocket:
            return {};
        case platform::DescriptorKind::kClosed:
            return {2, descriptor + " is not open"};
        case platform::DescriptorKind::kTerminal:
        case platform::DescriptorKind::kOther:
            break;
    }
    return {2, descriptor + " is not a socket"};
}

void READDOOR(Door& door, std::string_view command_line, DOORINFO& info) {
    std::string cmdline = support::upper_case(command_line);
    if (drop_file_layout(cmdline) == Layout::kNone) {
        local_clear(door.local);
        constexpr const char* kFormatMissing = "Door Format Missing in Command Line.";
        local_print(door.local, kFormatMissing);
        end_with_notice(door, kFormatMissing);
    }
    // The path as the board wrote it: upper-casing would lose a Linux file name.
    std::string path(command_line.substr(0, command_line.find(' ')));
    std::vector<std::string> lines;
    if (const int error = read_text_lines(path, lines); error != 0) {
        door.sys.console.bell();
        local_clear(door.local);
        local_print(door.local, kDropFileNotFound);
        end_with_notice(door, not_found_notice(path, error));
    }
    DropFileFault fault;
    info = door_info_from_lines(lines, cmdline, fault);
    if (fault.line == 0) {
        fault = socket_fault(info);
    }
    if (fault.line != 0) {
        const std::string notice = "Door Data File " + path + ", line " +
                                   std::to_string(fault.line) + ": " + fault.what + ".";
        door.sys.console.bell();
        local_clear(door.local);
        local_print(door.local, notice);
        end_with_notice(door, notice);
    }
}

}  // namespace parcelon
