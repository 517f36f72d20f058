/*
 * Turns a drop file into a text report of labelled rows, ending with whether a session can start.
 * The command line picks the layout, the file's lines are read and parsed into a DOORINFO, and the
 * helpers format that as a table. A single DropFileFault passes from the parser to the socket
 * check and decides the closing row. Each early return leaves session_can_start false, after a
 * Session row giving the cause.
 */
#include "session/explain.h"

#include <string>
#include <vector>

#include "platform/line/descriptor.h"
#include "session/readdoor.h"
#include "support/text.h"

namespace parcelon {

namespace {

constexpr size_t kLabelWidth = 11;
constexpr size_t kLineWidth = 17;

std::string padded(std::string text, size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    } else {
        // Text that fills or overruns its column still gets one blank, so it never runs into the
        // next column.
        text += ' ';
    }
    return text;
}

std::string row(const std::string& label, const std::string& text) {
    return padded(label, kLabelWidth) + text + "\n";
}

// The state of a socket descriptor here: from a shell it is not open, which says nothing about
// the board, which leaves it open for the door; open as anything but a socket it is refused.
std::string socket_state(const DOORINFO& info, DropFileFault& fault) {
    if (info.comm_type != CommType::kTelnet || info.comm_handle <= 2) {
        return "";
    }
    if (platform::descriptor_kind(info.comm_handle) == platform::DescriptorKind::kClosed) {
        return " (not open here; the board leaves it open for the door)";
    }
    fault = socket_fault(info);
    return fault.line == 0 ? " (an open socket)" : "";
}

// The setting that reaches the caller and its value, after the line row's value.
std::string line_setting(const DOORINFO& info, const Settings& settings) {
    if (info.comm_type == CommType::kTelnet) {
        return std::string("; PARCELON_SOCKET: ") +
               (settings.socket == SocketSetting::kTelnet ? "telnet" : "plain");
    }
    if (info.comm_type != CommType::kPort) {
        return "";
    }
    const double port = support::read_number(info.port);
    for (int n = 1; n <= static_cast<int>(settings.port_devices.size()); ++n) {
        // Picks the nearest whole port number, a half going up: 2 gives COM2 and 2.5 gives COM3.
        // Numbers below 0.5 or beyond the configured ports match nothing and add no text.
        if (port >= n - 0.5 && port < n + 0.5) {
            return "; PARCELON_COM" + std::to_string(n) + ": " + settings.port_devices[n - 1];
        }
    }
    return "";
}

// The fields in one order for every layout; a layout without a node has no node row.
std::string table(const DOORINFO& info, const std::string& socket) {
    static constexpr const char* kOrder[] = {"user", "line", "speed", "minutes", "colour", "node"};
    std::string text = padded("Field", kLabelWidth) + padded("Line", kLineWidth) + "Value\n";
    // The outer loop sets the row order whatever order the parser filled the fields in; a field
    // whose name is not in kOrder gets no row.
    for (const char* field : kOrder) {
        for (const DropField& f : info.fields) {
            if (f.field != field) {
                continue;
            }
            const std::string value = f.value.empty() ? "(empty)" : f.value;
            text += padded(f.field, kLabelWidth) + padded(f.lines, kLineWidth) + value +
                    (f.field == "line" ? socket : "") + "\n";
        }
    }
    return text;
}

}  // namespace

Explanation explain_drop_file(std::string_view command_line, const Settings& settings) {
    // Without this a leading blank would make the path, cut at the first blank, empty.
    while (!command_line.empty() && command_line.front() == ' ') {
        command_line.remove_prefix(1);
    }
    Explanation out;
    if (command_line.empty()) {
        out.text = row("Session", "cannot start: no drop file named");
        return out;
    }
    const std::string cmdline = support::upper_case(command_line);
    // Cut from the line as given, not from cmdline, because upper-casing would name another file
    // on Linux. With no blank, find() gives npos and the whole line is the path.
    const std::string path(command_line.substr(0, command_line.find(' ')));
    out.text = row("Drop file", path);
    const Layout layout = drop_file_layout(cmdline);
    if (layout == Layout::kNone) {
        out.text += row("Layout",
                        "none: no keyword (RBBS, SPITFIRE, DOOR32, DOORSYS, CHAIN, "
                        "DOORFILE) and no file name that names one");
        out.text += row("Session", "cannot start: Door Format Missing in Command Line.");
        return out;
    }
    out.text += row(
        "Layout", std::string(layout_keyword(layout)) + ", by its " + layout_reason(command_line));
    std::vector<std::string> lines;
    if (const int error = read_drop_lines(path, lines); error != 0) {
        out.text += row("Session", std::string("cannot start: ") + kDropFileNotFound + " (" +
                                       unreadable_reason(error) + ")");
        return out;
    }
    DropFileFault fault;
    const DOORINFO info = door_info_from_lines(lines, cmdline, fault);
    std::string socket;
    if (fault.line == 0) {
        // Runs only while there is no fault, since it overwrites `fault`, and before the table,
        // whose line row carries the result.
        socket = socket_state(info, fault);
    }
    // Printed even when there is a fault, so the values that were taken can be seen beside the
    // refusal.
    out.text += table(info, socket + line_setting(info, settings));
    // A note reports a replaced value and does not by itself stop the session; only `fault` does.
    for (const DropNote& note : info.notes) {
        out.text += row("Refused", "line " + std::to_string(note.line) + ": \"" + note.value +
                                       "\", " + note.reason + "; took " + note.used);
    }
    if (fault.line != 0) {
        const std::string what = "line " + std::to_string(fault.line) + ": " + fault.what;
        out.text += row("Refused", what);
        out.text += row("Session", "cannot start: Door Data File " + path + ", " + what + ".");
        return out;
    }
    out.session_can_start = true;
    out.text += row("Session", "can start");
    return out;
}

}  // namespace parcelon
