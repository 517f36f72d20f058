/*
 * A table of byte strings goes through shown_text, and the result is compared with the exact text
 * expected. One '?' stands for one replaced byte, so the shown text is as long as the input. The
 * second argument settles the bytes 128 to 159; ESC and DEL are replaced under both of its values.
 * In an escape sequence just the ESC byte changes and the printable rest stays to be read.
 */
#include "support/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace parcelon::support {
namespace {

// Both ends are included, so all_bytes(0, 31) gives 32 bytes, which with DEL make the 33 '?'
// expected below. The counter is an int because a byte-wide one could not pass 255 to end the
// loop.
std::string all_bytes(int from, int to) {
    std::string text;
    for (int byte = from; byte <= to; ++byte) {
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

TEST(ShownText, ReplacesEveryByteATerminalCouldTakeAsAControl) {
    struct Case {
        const char* name;
        std::string text;
        HighControls high;
        std::string shown;
    } cases[] = {
        {"printable ASCII passes", all_bytes(32, 126), HighControls::kReplace, all_bytes(32, 126)},
        {"every C0 byte and DEL", all_bytes(0, 31) + "\x7f", HighControls::kReplace,
         std::string(33, '?')},
        {"C1 bytes", all_bytes(128, 159), HighControls::kReplace, std::string(32, '?')},
        {"C1 bytes kept where they are glyphs", all_bytes(128, 159), HighControls::kKeep,
         all_bytes(128, 159)},
        {"C0 and DEL replaced even then", "a\x1b[2Jb\x7f", HighControls::kKeep, "a?[2Jb?"},
        {"upper half from 160 passes", all_bytes(160, 255), HighControls::kReplace,
         all_bytes(160, 255)},
        {"title, bell and clear screen in a subject", "X\x1b]0;owned\x07\x1b[2J",
         HighControls::kReplace, "X?]0;owned??[2J"},
        {"clipboard write", "\x1b]52;c;aGk=\x1b\\", HighControls::kReplace, "?]52;c;aGk=?\\"},
        {"device control string", "\x1bPq#0;2;0;0;0\x1b\\", HighControls::kReplace,
         "?Pq#0;2;0;0;0?\\"},
        {"cursor report request", "hi\x1b[6n", HighControls::kReplace, "hi?[6n"},
        {"eight-bit CSI in a file name", "A\x9b" "2J\x9b" "5i.T", HighControls::kReplace,
         "A?2J?5i.T"},
        {"NUL and BEL keep their places", std::string("a\0b\x07", 4), HighControls::kReplace,
         "a?b?"},
        {"the empty text", "", HighControls::kReplace, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown_text(c.text, c.high), c.shown) << c.name;
    }
}

}  // namespace
}  // namespace parcelon::support
