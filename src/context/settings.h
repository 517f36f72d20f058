// What the sysop set for every session of this board: the door's environment settings and the
// lines of PARCELON.CFG, read once at start-up (context/read_settings.h).
//
// Each field's initializer is its setting's default; the setting's row in setting_table.cc
// gives its name, the rule a value must keep and the line --help shows for it. A new setting
// is a field here and a row there.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/files/log_sink.h"

namespace parcelon {

inline constexpr const char* kDefaultBoardName = "the Bulletin Board";

// The caller's character set as the sysop set it: auto chooses for each caller.
enum class CharsetSetting { kAuto, kCp437, kUtf8 };

// What a DOOR32.SYS socket carries: boards that serve a socket door run telnet with the caller
// themselves and hand the door plain bytes; telnet is for a listener that hands over the
// caller's own telnet connection.
enum class SocketSetting { kPlain, kTelnet };

struct Settings {
    // The caller's line for port 1-4 of a drop file: a terminal device, "stdio" or "telnet:FD".
    std::array<std::string, 4> port_devices = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2",
                                               "/dev/ttyS3"};
    SocketSetting socket = SocketSetting::kPlain;
    std::string board_name = kDefaultBoardName;
    // Seconds a transfer may go without a byte moving either way; 0: no limit.
    int stall_seconds = 60;
    // Minutes a transfer under way may run past the caller's time allowance before it is
    // stopped as a time-up.
    int transfer_grace_minutes = 5;
    // X- and Ymodem transfers run the door and the protocol program on one CPU (until another
    // program keeps that CPU busy).
    bool share_cpu = true;
    CharsetSetting charset_setting = CharsetSetting::kAuto;
    // A path, "-" for standard error, or "off".
    std::string log = platform::kDefaultLogName;
    // Minutes a caller may type nothing at a prompt before the session ends; 0: no limit.
    int idle_minutes = 5;

    // Parcels. Names the upload form's To may hold, separated by commas.
    int max_addressees = 5;
    // Days a sender's notice (collected, killed) is kept before UPDATE drops it.
    int notice_days = 30;
    // The most one upload may bring, in KB; 0: no limit.
    int64_t max_upload_kb = 0;
    // What one sender may have waiting (the files of their live messages), in KB; 0: no quota.
    int64_t quota_kb = 0;
    // Free space the door's file system must keep for an upload, in KB; 0: none.
    int64_t min_free_kb = 1024;
    // The program run on each arrived file before its message is posted; "": none.
    std::string upload_check;
};

}  // namespace parcelon
