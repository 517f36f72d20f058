// The caller's character set: code page 437 (ANSI-BBS terminals) or UTF-8, chosen once the
// line is open, and the translation of the door's texts for it.
//
// PARCELON_CHARSET=cp437 or utf8 says which; auto (the default) takes a telnet terminal type
// that names UTF-8, else asks the terminal itself: a cursor position request before and after
// a two-byte UTF-8 character shows whether it took one column (UTF-8) or two (CP437). The answer
// is awaited at most a second; none means CP437, as does plain-text display mode, where the
// door sends no escape sequences at all. The answers are read by the probe, never as typing,
// and blanks go over the probe's character.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "context/door.h"

namespace parcelon {

// True when a terminal type says the terminal takes UTF-8 ("xterm-utf8", "ANSI-UTF-8").
bool names_utf8_terminal(std::string_view terminal_type);

// The text as the caller's terminal is to get it: for CP437 as it is; for UTF-8 every byte
// 128-255 becomes its CP437 glyph in UTF-8, while ASCII and the control codes stay as they are.
std::string caller_text(std::string_view text, Charset charset);

struct CursorReport {
    int row;
    int column;
};

// Takes the first whole cursor position report (ESC [ row ; column R) out of `bytes` with
// everything before it. Without one, drops what cannot begin one and keeps a report's
// unfinished start for more bytes to complete.
std::optional<CursorReport> take_cursor_report(std::string& bytes);

// Sets door.caller.charset for a door session whose line has just opened.
void choose_charset(Door& door);

}  // namespace parcelon
