// What the board told the door about this caller's session: the drop file's entries and how
// the caller's line is reached.
#pragma once

#include <cstdint>
#include <string>

namespace parcelon {

// How the caller's line is reached. The numbers 0-2 are the comm types of a DOOR32.SYS file.
enum class CommType {
    kPort = -1,   // the port number the drop file gives, through its setting PARCELON_COMn
    kLocal = 0,   // no line: the sysop at the console, as the named user
    kSerial = 1,  // a terminal device the board left open as descriptor `comm_handle`
    kTelnet = 2,  // a connected TCP socket (telnet) the board left open as `comm_handle`
};

struct Session {
    std::string USERNAME;
    std::string STARTTIME;    // hh:mm:ss at start-up
    std::string TIMEALLOWED;  // hh:mm:ss
    std::string SPEEDTEXT;
    std::string PORTTEXT;
    std::string CMDLINE;   // upper-cased, leading blanks removed
    std::string DISPMODE;  // "C" ANSI colour, "M" plain text
    int16_t WRAPMODE = 0;  // -1: word wrap on in TINPUT
    std::string WRAPCARRY;
    int16_t COMPORT = 0;
    int16_t COMIRQ = 0;
    int16_t DATABITS = 0;
    int16_t PARITY = 0;
    int32_t BAUD = 0;
    int16_t FLOWCTL = 0;
    CommType comm_type = CommType::kPort;
    int comm_handle = -1;  // the inherited descriptor for kSerial and kTelnet
    std::string node;      // the node number, when the drop file gives one

    // A console session (and a maintenance run) is exactly a command line of "LOCAL".
    bool console() const { return CMDLINE == "LOCAL"; }
};

}  // namespace parcelon
