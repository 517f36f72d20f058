// The one way a text the door did not write itself reaches a screen: header fields and text
// lines read from the message base, names from a drop file, file names, what a protocol
// program reports. Such a text may hold anything a caller, a crafted base or another program
// put there, and a control byte in it would act on the caller's or the sysop's terminal
// (clear the screen, move the cursor to forge a line, set the title, write the clipboard).
#pragma once

#include <string>
#include <string_view>

namespace parcelon::support {

// The byte shown in place of one that a terminal could take as a control. A question mark is
// plain ASCII, so it shows the same in every display mode and character set, and it is one of
// the characters a board file name may not hold, so a name with a stand-in in it can never be
// mistaken for the name of another file that exists.
inline constexpr char kStandIn = '?';

// Whether bytes 128-159 pass. They are letters in code page 437 (Ç ü é ...), but a terminal
// that reads eight-bit controls takes 0x9B as CSI, so they pass only where the caller's bytes
// are known to be shown as code page 437 glyphs.
enum class HighControls { kReplace, kKeep };

// The text with every byte below 32, byte 127 and (unless kept) every byte 128-159 replaced
// by kStandIn, one for one, so that fields keep their widths and columns stay aligned.
std::string shown_text(std::string_view text, HighControls high = HighControls::kReplace);

}  // namespace parcelon::support
