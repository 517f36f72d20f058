// The session state every dialogue reads, and the door context that carries it together with
// the platform and the local screen.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/video_memory.h"
#include "support/window.h"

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

// Thrown by the session exits (and the fatal start-up notices) after they have done their
// work; main catches it, restores the terminal and returns 0. A start-up notice rides along,
// so that it can be repeated once the local screen has given the terminal back.
struct SessionEnd {
    std::string notice;
};

// The character set of the caller's terminal. The door's texts are code page 437; a UTF-8
// terminal gets each of their CP437 glyphs as its Unicode character.
enum class Charset { kCp437, kUtf8 };

inline constexpr const char* kVersion = "v1.02";
inline constexpr const char* kDefaultBoardName = "the Bulletin Board";

// A line the status bar shows in place of its fields for a while (the sysop's hot keys).
struct StatusNote {
    std::string text;   // empty: none
    int32_t until = 0;  // shown while the elapsed time, in seconds, is below this
    bool shown = false;
};

struct Door {
    explicit Door(platform::Platform& platform) : sys(platform) {}

    Session SESSION;
    platform::Platform& sys;
    platform::VideoMemory screen;
    support::Window window;  // window 1, rows 1-23
    int16_t window_result = 0;
    bool carrier_armed = false;  // set by the main menu in door sessions
    bool in_carrier_exit = false;
    // What the dialogues sent to the caller that the line has not been handed yet: a screen is
    // gathered and goes out in one piece (terminal/output.h).
    std::string line_pending;
    // The last byte the caller's line gave at a prompt was a CR: an LF that comes next, even at
    // the next prompt, is the second half of that Enter, not an Enter of its own.
    bool caller_after_cr = false;
    std::string board_name = kDefaultBoardName;
    // Minutes a caller may type nothing at a prompt before the session ends; 0: no limit.
    int idle_minutes = 0;
    StatusNote status_note;
    // The sysop has turned the caller's keyboard off (Alt-K): what the caller types is dropped.
    bool caller_keys_off = false;
    // PARCELON_CHARSET as the sysop set it, and the set chosen for this caller from it.
    std::string charset_setting;
    Charset charset = Charset::kCp437;
    // The file an upload is taking in that no message names yet. Cleared once the posting is in
    // the base; if the session ends before that, the upload removes the file again, since it
    // would ride on no message and keep its name taken for good.
    std::string unposted_upload;
};

}  // namespace parcelon
