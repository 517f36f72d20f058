/*
 * Turns a port's setting or an inherited descriptor into a concrete line and keeps that line as
 * the target of the forwarded operations. open() parses the setting and open_inherited() is told
 * the kind; both build the line, give it the stall time, open it and pass it with its result to
 * opened(), which installs it only on success. Both first close the current line and put a
 * ClosedLine in its place, so a failed open leaves the door with a closed line, not the earlier
 * one.
 */
#include "platform/line/posix_line.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/line/socket_line.h"
#include "platform/line/stdio_line.h"
#include "platform/line/telnet_line.h"
#include "platform/line/terminal_line.h"

namespace parcelon::platform {

namespace {

// The line before anything is opened: takes nothing, gives nothing.
class ClosedLine : public Line {
  public:
    void close() override {}
    bool is_open() const override { return false; }
    void flush() override {}
    int data_waiting() override { return 0; }
    int read_byte() override { return -1; }
    void send(std::string_view /*text*/) override {}
    bool carrier_lost() const override { return false; }
    int wait_fd() const override { return -1; }
};

// True when `value` starts with the lower-case `word` in any letter case.
bool starts_with_word(std::string_view value, std::string_view word) {
    // Must come before the loop, which indexes `value` by positions of `word`.
    if (value.size() < word.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        char c = value[i];
        // Only `value` is folded, and only ASCII letters, so "TELNET:5" matches "telnet:", while a
        // `word` holding a capital could never match.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != word[i]) {
            return false;
        }
    }
    return true;
}

// A descriptor number, or -1.
int descriptor_number(std::string_view number) {
    // Nine digits at most keep the number at or below 999,999,999, which fits a 32-bit int, so
    // atoi() cannot overflow. Signs and spaces are refused as well: "+5" gives -1.
    if (number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string_view::npos) {
        return -1;
    }
    return std::atoi(std::string(number).c_str());
}

}  // namespace

// line_ starts as a ClosedLine and is only ever replaced by another line, so it is never null and
// the forwarding methods need no check.
PosixLine::PosixLine(PortDevices devices, int stall_seconds)
    : devices_(std::move(devices)),
      stall_seconds_(stall_seconds),
      line_(std::make_unique<ClosedLine>()) {}

PosixLine::~PosixLine() {
    line_->close();
}

// Never fails: a bad number shows as fd -1, a bad address as an empty port, and text that matches
// no keyword becomes a device path. Callers have to look at those fields.
LineSetting PosixLine::parse_setting(const std::string& setting) {
    using Kind = LineSetting::Kind;
    LineSetting parsed;
    // The length check makes this an exact match, so "stdio2" is taken as a device path.
    if (setting.size() == 5 && starts_with_word(setting, "stdio")) {
        parsed.kind = Kind::kStdio;
    } else if (starts_with_word(setting, "telnet:")) {
        parsed.kind = Kind::kTelnet;
        // Skips the seven characters of "telnet:"; "telnet:12" gives 12, and "telnet:" alone gives
        // -1.
        parsed.fd = descriptor_number(std::string_view(setting).substr(7));
    } else if (starts_with_word(setting, "socket:")) {
        parsed.kind = Kind::kSocket;
        parsed.fd = descriptor_number(std::string_view(setting).substr(7));
    } else if (starts_with_word(setting, "tcp:")) {
        parsed.kind = Kind::kTcp;
        // The port follows the last colon, so that an IPv6 address may stand in brackets.
        const std::string address = setting.substr(4);
        const size_t colon = address.rfind(':');
        // Both sides of the colon must be non-empty, otherwise host and port stay empty and open()
        // answers EADDRNOTAVAIL. For "tcp:[::1]:2323" the address is "[::1]:2323" and the last
        // colon is at 5, so the host is "[::1]", then "::1" without its brackets, and the port is
        // "2323".
        if (colon != std::string::npos && colon > 0 && colon + 1 < address.size()) {
            parsed.host = address.substr(0, colon);
            if (parsed.host.size() > 2 && parsed.host.front() == '[' && parsed.host.back() == ']') {
                parsed.host = parsed.host.substr(1, parsed.host.size() - 2);
            }
            parsed.port = address.substr(colon + 1);
        }
    } else {
        parsed.device = setting;
    }
    return parsed;
}

std::string PosixLine::device_name(int16_t port) const {
    // Ports count from 1 and the array from 0. A port out of range gives an empty string instead
    // of an index outside the array.
    return port >= 1 && port <= 4 ? devices_[static_cast<size_t>(port - 1)] : std::string();
}

bool PosixLine::stdio_configured(const PortDevices& devices) {
    using Kind = LineSetting::Kind;
    // One match among the four ports is enough, whichever port is opened later: "telnet:0" counts,
    // "socket:3" does not, and a malformed number (-1) is ruled out by the lower bound.
    for (const std::string& device : devices) {
        const LineSetting setting = parse_setting(device);
        if (setting.kind == Kind::kStdio) {
            return true;
        }
        // A board that starts the door the way inetd does hands it the caller's socket as its
        // standard input and output.
        if ((setting.kind == Kind::kTelnet || setting.kind == Kind::kSocket) && setting.fd >= 0 &&
            setting.fd <= 2) {
            return true;
        }
    }
    return false;
}

int PosixLine::opened(std::unique_ptr<Line> line, int error) {
    // On an error `line` is destroyed on return and line_ stays the ClosedLine that the caller put
    // there.
    if (error == 0) {
        line_ = std::move(line);
        // Runs after line_ is replaced, so the hook is given the new line's descriptor and finds
        // the new line in use if it asks.
        if (on_open_) {
            on_open_(line_->wait_fd());
        }
    }
    return error;
}

int PosixLine::open(int16_t port, int16_t irq, int16_t databits, int16_t parity, int32_t baud,
                    int16_t flow) {
    using Kind = LineSetting::Kind;
    // The old line lets go first, because the new setting may name the same device or descriptor.
    // This also happens for port 0 and for a port that is then refused.
    line_->close();
    line_ = std::make_unique<ClosedLine>();
    if (port == 0) {
        return 0;
    }
    if (port < 1 || port > 4) {
        return EINVAL;
    }
    const LineSetting setting = parse_setting(device_name(port));
    switch (setting.kind) {
        case Kind::kStdio: {
            auto line = std::make_unique<StdioLine>();
            line->set_stall_seconds(stall_seconds_);
            const int error = line->open_stdio(databits, parity, baud, flow);
            return opened(std::move(line), error);
        }
        case Kind::kTelnet: {
            auto line = std::make_unique<TelnetLine>(setting.fd);
            line->set_stall_seconds(stall_seconds_);
            const int error = line->open(port, irq, databits, parity, baud, flow);
            return opened(std::move(line), error);
        }
        case Kind::kSocket: {
            auto line = std::make_unique<SocketLine>();
            line->set_stall_seconds(stall_seconds_);
            const int error = line->open_socket(setting.fd);
            return opened(std::move(line), error);
        }
        case Kind::kTcp: {
            if (setting.port.empty()) {
                return EADDRNOTAVAIL;
            }
            auto line = std::make_unique<SocketLine>();
            line->set_stall_seconds(stall_seconds_);
            const int error = line->connect_to(setting.host, setting.port);
            return opened(std::move(line), error);
        }
        case Kind::kDevice:
            // Device paths leave the switch and are opened as a terminal below it.
            break;
    }
    auto line = std::make_unique<TerminalLine>();
    line->set_stall_seconds(stall_seconds_);
    const int error = line->open_device(setting.device, databits, parity, baud, flow);
    return opened(std::move(line), error);
}

int PosixLine::open_inherited(Inherited kind, int fd, int16_t flow) {
    // As in open(), the earlier line is given up before the arguments are checked, so even a
    // refused descriptor leaves the line closed.
    line_->close();
    line_ = std::make_unique<ClosedLine>();
    // The door's own standard streams are its console (or, as "stdio", the caller's line).
    if (fd <= 2) {
        return EINVAL;
    }
    switch (kind) {
        case Inherited::kTelnetSocket: {
            auto line = std::make_unique<TelnetLine>(fd);
            line->set_stall_seconds(stall_seconds_);
            // The descriptor went in through the constructor. Baud 0 means, by the rule of
            // Line::open(), that speed and format stay as the board left them, so `flow` is the
            // only setting of the caller's passed on.
            const int error = line->open(1, 0, 8, 0, 0, flow);
            return opened(std::move(line), error);
        }
        case Inherited::kPlainSocket: {
            auto line = std::make_unique<SocketLine>();
            line->set_stall_seconds(stall_seconds_);
            const int error = line->open_socket(fd);
            return opened(std::move(line), error);
        }
        case Inherited::kTerminal:
            break;
    }
    auto line = std::make_unique<TerminalLine>();
    line->set_stall_seconds(stall_seconds_);
    const int error = line->open_descriptor(fd, flow);
    return opened(std::move(line), error);
}

}  // namespace parcelon::platform
