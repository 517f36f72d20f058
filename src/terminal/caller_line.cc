/*
 * Opens the line the session describes and, when that fails, turns the failure into one sentence
 * for the local screen and ends the session with it. open_caller_line picks between a descriptor
 * the board left open and a numbered port, and collects an errno-style code and a description of
 * what was tried. reason words the code, port_described the port.
 */
#include "terminal/caller_line.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "terminal/local_notice.h"

namespace parcelon {

namespace {

// `inherited`: the descriptor came from the drop file, not from a port setting.
std::string reason(int error, bool inherited) {
    switch (error) {
        case ENOTTY:
            return "not a terminal device";
        case EBADF:
            return "not an open descriptor";
        case ENOTSOCK:
            return "not a socket";
        case EPROTOTYPE:
            return "not a stream socket";
        case ENOTCONN:
            return "a socket that is not connected";
        case ETIMEDOUT:
            return "no answer within 5 seconds";
        case EADDRNOTAVAIL:
            return "no such host and port (tcp:HOST:PORT)";
        case EINVAL:
            // EINVAL has two readings here: for an inherited descriptor it speaks of the
            // descriptor number given, for a port of a port number out of range, so the flag picks
            // the text.
            return inherited ? "0, 1 and 2 are the door's own standard input, output and error"
                             : "the port is not 1 to 4";
        default:
            return std::strerror(error);
    }
}

std::string port_described(const Session& session, platform::Line& line) {
    const int16_t port = session.COMPORT;
    std::string text =
        "port " + std::to_string(port) + " (setting PARCELON_COM" + std::to_string(port);
    // A port without a device name leaves that part out: port 2 gives "port 2 (setting
    // PARCELON_COM2)".
    if (const std::string device = line.device_name(port); !device.empty()) {
        text += ", device " + device;
    }
    return text + ")";
}

}  // namespace

void open_caller_line(Door& door) {
    using Inherited = platform::Line::Inherited;
    const Session& s = door.SESSION;
    platform::Line& line = door.sys.line;
    const bool inherited = s.comm_type == CommType::kSerial || s.comm_type == CommType::kTelnet;
    int failure = 0;
    std::string what;
    if (inherited) {
        const bool serial = s.comm_type == CommType::kSerial;
        const bool telnet = !serial && door.settings.socket == SocketSetting::kTelnet;
        const Inherited kind = serial   ? Inherited::kTerminal
                               : telnet ? Inherited::kTelnetSocket
                                        : Inherited::kPlainSocket;
        failure = line.open_inherited(kind, s.comm_handle, s.FLOWCTL);
        what = "descriptor " + std::to_string(s.comm_handle) + " (DOOR32.SYS comm type " +
               (serial ? "1, serial" : telnet ? "2, telnet" : "2, socket") + ")";
    } else {
        // A console session has port 0, which leaves the line closed.
        failure = line.open(s.COMPORT, s.COMIRQ, s.DATABITS, s.PARITY, s.BAUD, s.FLOWCTL);
        // This return comes before the failure test, so whatever open gave for port 0 never ends a
        // console session.
        if (s.console()) {
            return;
        }
        what = port_described(door.SESSION, door.sys.line);
    }
    if (failure == 0) {
        return;
    }
    std::string notice =
        "Cannot open the caller's line, " + what + ": " + reason(failure, inherited) + ".";
    // Printed first, because the next call moves the text away.
    local_print(door.local, notice);
    end_with_notice(door, std::move(notice));
}

}  // namespace parcelon
