/*
 * Covers the choice between CP437 and UTF-8 for a caller and the conversion of text once the
 * choice is made. choose_charset goes by the setting first, then by the terminal type, and
 * otherwise probes: it asks for the cursor position, sends one two-byte character and asks again,
 * so the distance moved tells how the terminal read it. The probe tests play the terminal either
 * with ScriptedTerminal, which answers by itself, or with answers queued in the waiter's script.
 * The conversion tests call caller_text directly, and the last test follows a printed line to both
 * the caller and the sysop's screen.
 */
#include "terminal/charset.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <optional>
#include <set>
#include <string>

#include "context/door.h"
#include "platform/fake_platform.h"
#include "screen/cp437.h"
#include "screen/window.h"
#include "terminal/output.h"
#include "terminal/tinput.h"

namespace parcelon {
namespace {

using testing::Event;
using testing::FakeDoor;

TEST(CharsetTerminalType, OnlyANameThatSaysUtf8) {
    struct Case {
        const char* name;
        bool utf8;
    };
    // Letter case does not matter and the hyphen may be missing, but the 8 has to be there: "UTF"
    // alone is not enough.
    const Case cases[] = {
        {"xterm-utf8", true},      {"ANSI-UTF-8", true}, {"utf8", true}, {"", false},
        {"XTERM-256COLOR", false}, {"ANSI", false},      {"UTF", false}, {"syncterm", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names_utf8_terminal(c.name), c.utf8) << c.name;
    }
}

TEST(CallerText, Cp437GlyphsBecomeUtf8AndNothingElseChanges) {
    struct Case {
        const char* what;
        std::string text;
        std::string utf8;
    };
    // Bytes below 128 pass through, so escape sequences and control codes keep working. Those
    // above become the character of their glyph: 0xFE, one byte, turns into U+25A0, three bytes in
    // UTF-8.
    const Case cases[] = {
        {"plain text and line end", "Hello\r\n", "Hello\r\n"},
        {"escape sequences", "\x1b[0m\x1b[1;33m\x1b[2J", "\x1b[0m\x1b[1;33m\x1b[2J"},
        {"control codes are no glyphs", "\x07\x08\x0c\x7f", "\x07\x08\x0c\x7f"},
        {"the square", "\xfe MAIN MENU \xfe", "\u25a0 MAIN MENU \u25a0"},
        {"single box lines", "\xda\xc4\xbf\xb3\xc0\xd9\xc3\xb4\xc2\xc1\xc5",
         "\u250c\u2500\u2510\u2502\u2514\u2518\u251c\u2524\u252c\u2534\u253c"},
        {"double box lines", "\xc9\xcd\xbb\xba\xc8\xbc", "\u2554\u2550\u2557\u2551\u255a\u255d"},
        {"letters above 127", "\x81\x82\xe1", "\u00fc\u00e9\u00df"},
        {"255 is a blank, never an IAC", "\xff", "\u00a0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(caller_text(c.text, Charset::kUtf8), c.utf8) << c.what;
        EXPECT_EQ(caller_text(c.text, Charset::kCp437), c.text) << c.what;
    }
}

TEST(CallerText, EveryByteAbove127IsOneUtf8CharacterOfItsGlyph) {
    // mbrtowc decodes by the current locale, so without a UTF-8 one the checks below would mean
    // nothing; the test stops if the system lacks it.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    // Collects the results to show that no two bytes turn into the same character.
    std::set<std::string> seen;
    for (int byte = 128; byte < 256; ++byte) {
        const std::string utf8 =
            caller_text(std::string(1, static_cast<char>(byte)), Charset::kUtf8);
        std::mbstate_t state{};
        wchar_t decoded = 0;
        // A return equal to the whole size means one complete character with nothing after it. The
        // error returns of mbrtowc are huge size_t values and cannot match.
        EXPECT_EQ(std::mbrtowc(&decoded, utf8.data(), utf8.size(), &state), utf8.size()) << byte;
        EXPECT_EQ(static_cast<char32_t>(decoded),
                  screen::cp437_to_unicode(static_cast<uint8_t>(byte)))
            << byte;
        EXPECT_TRUE(seen.insert(utf8).second) << byte;
    }
    // The locale belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    std::setlocale(LC_CTYPE, "C");
}

TEST(CursorReport, TakenOutOfWhatever) {
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<std::pair<int, int>> report;
        std::string left;
    };
    // The first complete report is taken out and whatever stood before it is dropped: "ab", a
    // report and "cd" leave "cd". An unfinished sequence at the end is kept, so that the next
    // bytes from the line can complete it.
    const Case cases[] = {
        {"a report", "\x1b[5;10R", std::pair{5, 10}, ""},
        {"typing around it", "ab\x1b[24;80Rcd", std::pair{24, 80}, "cd"},
        {"after another sequence", "\x1b[A\x1b[2;3R", std::pair{2, 3}, ""},
        {"the first of two", "\x1b[1;1R\x1b[1;2R", std::pair{1, 1}, "\x1b[1;2R"},
        {"unfinished", "x\x1b[5;1", std::nullopt, "\x1b[5;1"},
        {"a lone escape", "\x1b", std::nullopt, "\x1b"},
        {"no row", "\x1b[;3R", std::nullopt, ""},
        {"too many digits", "\x1b[12345;1R", std::nullopt, ""},
        {"another letter", "\x1b[5;10H", std::nullopt, ""},
        {"typing only", "abc", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        // A copy, because take_cursor_report shortens the string it is given.
        std::string bytes = c.bytes;
        std::optional<CursorReport> report = take_cursor_report(bytes);
        ASSERT_EQ(report.has_value(), c.report.has_value()) << c.what;
        if (report) {
            EXPECT_EQ(report->row, c.report->first) << c.what;
            EXPECT_EQ(report->column, c.report->second) << c.what;
        }
        EXPECT_EQ(bytes, c.left) << c.what;
    }
}

// A caller's terminal on one row of cells: it moves its cursor by what it is sent, decoding
// UTF-8 or taking each byte for a CP437 glyph, and answers cursor position requests at once.
class ScriptedTerminal : public testing::FakeLine {
  public:
    // kSilent draws as kCp437 does but leaves position requests unanswered.
    enum class Kind { kUtf8, kCp437, kSilent };
    Kind kind = Kind::kSilent;
    std::string type;
    int column = 10;  // 1-based, on row 5
    std::string cells = std::string(80, ' ');

    void send(std::string_view text) override {
        FakeLine::send(text);
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\x1b') {
                // Sequences are taken to end in n, the position request, or H, the cursor move.
                const size_t end = text.find_first_of("nH", i);
                const std::string_view sequence = text.substr(i, end + 1 - i);
                if (sequence == "\x1b[6n" && kind != Kind::kSilent) {
                    receive("\x1b[5;" + std::to_string(column) + "R");
                } else if (sequence.ends_with('H')) {
                    // Takes the column after the semicolon; the row is ignored because there is
                    // just one row of cells.
                    column = std::stoi(std::string(sequence.substr(sequence.find(';') + 1)));
                }
                i = end;
                continue;
            }
            const auto byte = static_cast<unsigned char>(text[i]);
            // For the probe's bytes C3 A9 a UTF-8 terminal draws at C3 and skips A9, going from
            // column 10 to 11. A CP437 terminal draws both and ends at 12.
            if (kind == Kind::kUtf8 && byte >= 0x80 && byte < 0xC0) {
                continue;  // continues a character already drawn
            }
            // A blank clears the cell and anything else marks it, so a probe character left on the
            // screen shows up as '#'.
            cells[static_cast<size_t>(column - 1)] = byte == ' ' ? ' ' : '#';
            ++column;
        }
    }
    std::string terminal_type() const override { return type; }
};

// A door session whose caller is a scripted terminal.
struct ProbeSession {
    testing::FakePlatform fake;
    ScriptedTerminal terminal;
    // The waiter and the platform are built on the members above them, and the door on the
    // platform, so the order of declaration must stay. Both get the scripted terminal as the line.
    testing::FakeWaiter waiter{terminal, fake.keyboard, fake.clock};
    platform::Platform platform{terminal,     fake.keyboard, fake.clock,
                                fake.console, fake.runner,   waiter,
                                fake.log,     fake.watch};
    Door door{platform};

    explicit ProbeSession(ScriptedTerminal::Kind kind, const std::string& display = "C") {
        terminal.kind = kind;
        door.SESSION.CMDLINE = "DORINFO1.DEF RBBS";
        door.SESSION.DISPMODE = display;
        door.SESSION.STARTTIME = fake.clock.time_of_day();
        door.SESSION.TIMEALLOWED = "00:59:00";
        int16_t result = 0;  // the window calls cannot fail here
        screen::WINOPEN(door.local.screen, door.local.window, 1, 0, 1, 1, 23, 80, result);
        terminal.open(1, 0, 8, 0, 0, 1);
        door.caller.carrier_armed = true;
    }
};

TEST(CharsetProbe, TheTerminalSaysHowWideTheCharacterWas) {
    using Kind = ScriptedTerminal::Kind;
    struct Case {
        const char* what;
        Kind kind;
        Charset expected;
    };
    const Case cases[] = {
        {"a UTF-8 terminal", Kind::kUtf8, Charset::kUtf8},
        {"a CP437 terminal", Kind::kCp437, Charset::kCp437},
        {"a terminal that does not answer", Kind::kSilent, Charset::kCp437},
    };
    for (const Case& c : cases) {
        ProbeSession p(c.kind);
        // Starts from the opposite of the expected answer, so a probe that leaves the charset
        // alone fails. The silent terminal, for one, starts at UTF-8 and has to fall back to
        // CP437.
        p.door.caller.charset = c.expected == Charset::kUtf8 ? Charset::kCp437 : Charset::kUtf8;
        const int64_t start = p.fake.clock.steady_ms();
        choose_charset(p.door);
        EXPECT_EQ(p.door.caller.charset, c.expected) << c.what;
        // Measured on the fake clock: a terminal that stays silent may hold the caller up for one
        // second at most.
        EXPECT_LE(p.fake.clock.steady_ms() - start, 1000) << c.what;
        EXPECT_TRUE(p.terminal.sent.starts_with("\x1b[6n\xc3\xa9\x1b[6n")) << c.what;
        // The silent terminal is left out, since it never reported a column to which the cursor
        // could be returned.
        if (c.kind != Kind::kSilent) {
            EXPECT_EQ(p.terminal.cells, std::string(80, ' ')) << c.what << ": nothing visible left";
            EXPECT_EQ(p.terminal.column, 10) << c.what << ": the cursor back where it was";
        }
    }
}

TEST(CharsetProbe, AnAnswerInPiecesIsPutTogetherAndNeverTakenAsTyping) {
    ProbeSession p(ScriptedTerminal::Kind::kSilent);
    // The reports for columns 10 and 11 arrive cut in the middle, and the second piece ends one
    // and begins the other. One column of movement means UTF-8.
    p.waiter.script.push_back({Event::kLine, "\x1b[5;1"});
    p.waiter.script.push_back({Event::kLine, "0R\x1b[5"});
    p.waiter.script.push_back({Event::kLine, ";11R"});
    choose_charset(p.door);
    EXPECT_EQ(p.door.caller.charset, Charset::kUtf8);
    // Real typing comes after the probe; reading back exactly "2" shows that no part of the
    // reports was left in the input.
    p.waiter.script.push_back({Event::kLine, "2"});
    p.waiter.script.push_back({Event::kLine, "\r"});
    std::string typed;
    TINPUT(p.door, typed);
    EXPECT_EQ(typed, "2");
}

TEST(CharsetProbe, OnlyWhenNothingElseDecides) {
    using Kind = ScriptedTerminal::Kind;
    struct Case {
        const char* what;
        CharsetSetting setting;
        const char* terminal_type;
        const char* display;
        Charset expected;
    };
    // The setting outranks the terminal type, as the fourth case shows, and display mode "M" rules
    // out a probe even when the setting is automatic.
    const Case cases[] = {
        {"set to cp437", CharsetSetting::kCp437, "", "C", Charset::kCp437},
        {"set to utf8", CharsetSetting::kUtf8, "", "C", Charset::kUtf8},
        {"a UTF-8 terminal type", CharsetSetting::kAuto, "xterm-utf8", "C", Charset::kUtf8},
        {"a terminal type set aside", CharsetSetting::kCp437, "xterm-utf8", "C",
         Charset::kCp437},
        {"plain text sends no escape sequences", CharsetSetting::kAuto, "", "M",
         Charset::kCp437},
    };
    for (const Case& c : cases) {
        // This terminal would answer as UTF-8 if asked, so the CP437 cases would come out wrong if
        // a probe took place. Nothing sent confirms it for the others.
        ProbeSession p(Kind::kUtf8, c.display);
        p.door.settings.charset_setting = c.setting;
        p.terminal.type = c.terminal_type;
        choose_charset(p.door);
        EXPECT_EQ(p.door.caller.charset, c.expected) << c.what;
        EXPECT_EQ(p.terminal.sent, "") << c.what;
    }
}

TEST(CharsetProbe, AHangUpDuringTheProbeEndsTheSession) {
    ProbeSession p(ScriptedTerminal::Kind::kSilent);
    // The hang-up comes while the probe waits for its answer. It must not pass for a silent
    // terminal, which would just settle on CP437.
    p.waiter.script.push_back({Event::kHangUp, ""});
    EXPECT_THROW(choose_charset(p.door), SessionEnd);
}

TEST(CallerCharset, TheCallerGetsUtf8AndTheSysopsMirrorStaysCp437) {
    for (Charset charset : {Charset::kCp437, Charset::kUtf8}) {
        FakeDoor f;
        f.door.caller.charset = charset;
        print(f.door, "\xfe MAIN MENU \xfe");
        // Hands the printed text on to the line, so that sent can be compared in full.
        flush_line(f.door.caller, f.door.sys.line);
        EXPECT_EQ(f.fake.line.sent, charset == Charset::kUtf8 ? "\u25a0 MAIN MENU \u25a0\r\n"
                                                              : "\xfe MAIN MENU \xfe\r\n");
        // The screen row is the same for both charsets: conversion applies to the caller's copy
        // and leaves the CP437 bytes of the local window alone.
        EXPECT_EQ(f.screen_row(1), "\xfe MAIN MENU \xfe");
    }
}

}  // namespace
}  // namespace parcelon
