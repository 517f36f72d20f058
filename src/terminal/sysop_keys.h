// The sysop's hot keys during a session, on the local keyboard, as sysops know them from the
// door kits. They type nothing into the dialogue that is waiting:
//
//   F1        a help line listing the keys on the status bar (F1 again hides it)
//   Alt-H     hangs up on the caller: one line that the sysop ended the session, the goodbye,
//             then the line is dropped
//   Alt-D     back to the board: the goodbye, then the door ends and leaves the line up, so the
//             board goes on with the caller
//   Up, Down  a minute more or less for the caller (the status bar says what is left; the
//             time-left line and the time limit follow)
//   Alt-C     chat with the caller (chat.h); Esc or Alt-C ends it
//   Alt-K     the caller's keyboard off, and on again: while off, what the caller types is
//             dropped at every prompt
//   Ctrl-C    at the sysop's terminal ends it as Alt-H does (it comes as SIGINT, see
//             end_on_request, or as a key when the terminal does not raise signals)
//
// The keyboard gives Alt-letters, arrows and F1 as byte 0 and the key's PC scan code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "context/door.h"

namespace parcelon {

inline constexpr const char* kHotKeysHelp =
    "Alt-H Hang Up  Alt-D Back to BBS  Up/Dn +/-1 Min  Alt-C Chat  Alt-K Caller Keys";

// Byte 0 and the PC scan code.
inline constexpr std::string_view kKeyF1{"\0\x3b", 2};
inline constexpr std::string_view kKeyAltC{"\0\x2e", 2};
inline constexpr std::string_view kKeyAltD{"\0\x20", 2};
inline constexpr std::string_view kKeyAltH{"\0\x23", 2};
inline constexpr std::string_view kKeyAltK{"\0\x25", 2};
inline constexpr std::string_view kKeyUp{"\0\x48", 2};
inline constexpr std::string_view kKeyDown{"\0\x50", 2};

// What the local keyboard gave the dialogue.
struct LocalKey {
    std::string key;       // empty: none for the dialogue
    bool chatted = false;  // a chat took the screens meanwhile (the wait starts afresh)
};

// The next key from the local keyboard for the dialogue. A hot key is acted on here and gives
// no key, so that the wait's time check and status bar see its effect before any other key is
// taken.
LocalKey next_local_key(Door& door);

// Moves the caller's allowance by `seconds` (either way, within a day's clock) and gives it.
std::string add_to_allowance(Session& session, int32_t seconds);

// Acts on `key` when it is a hot key other than Alt-C; true when it was one.
bool act_on_hot_key(Door& door, std::string_view key);

}  // namespace parcelon
