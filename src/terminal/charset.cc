/*
 * Decides between CP437 and UTF-8 by the setting, the terminal type or a probe, in that order, and
 * translates outgoing text to match. The probe sends its request, gathers received bytes in a
 * buffer and lets take_cursor_report cut reports off the front until it has two; their columns
 * give the width of the character between them. The parsing helpers tell a report cut short from
 * bytes that can never be one, so a report split over several reads still counts.
 */
#include "terminal/charset.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "screen/cp437.h"
#include "support/text.h"
#include "terminal/exits.h"
#include "terminal/output.h"

namespace parcelon {

namespace {

// A cursor position request, a two-byte UTF-8 character (e with acute), another request.
constexpr std::string_view kProbe = "\x1b[6n\xc3\xa9\x1b[6n";
constexpr int64_t kAnswerWaitMs = 1'000;
// Received bytes the probe keeps while it looks for the answers; a report is far shorter.
constexpr size_t kPendingLimit = 256;
// Four digits keep the value at 9999 or below, so the sum in read_field cannot overflow an int.
constexpr size_t kReportDigits = 4;

// Writes one to three bytes, enough for codes up to U+FFFF: 0xE9 becomes 0xC3 0xA9.
void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

enum class Match { kWhole, kUnfinished, kNone };

// Reads a number of 1 to kReportDigits digits at `at`, then expects `end`.
Match read_field(std::string_view bytes, size_t& at, int& value, char end) {
    size_t digits = 0;
    value = 0;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
        if (++digits > kReportDigits) {
            return Match::kNone;
        }
        value = value * 10 + (bytes[at++] - '0');
    }
    // Tested before the digit count, so that a buffer ending right after "ESC [" is unfinished,
    // not refused.
    if (at == bytes.size()) {
        return Match::kUnfinished;
    }
    if (digits == 0 || bytes[at] != end) {
        return Match::kNone;
    }
    ++at;
    return Match::kWhole;
}

// A report starting with the ESC at `at`; `end` is set past it.
Match match_report(std::string_view bytes, size_t at, CursorReport& report, size_t& end) {
    size_t i = at + 1;
    if (i == bytes.size()) {
        return Match::kUnfinished;
    }
    if (bytes[i++] != '[') {
        return Match::kNone;
    }
    if (Match row = read_field(bytes, i, report.row, ';'); row != Match::kWhole) {
        return row;
    }
    if (Match column = read_field(bytes, i, report.column, 'R'); column != Match::kWhole) {
        return column;
    }
    end = i;
    return Match::kWhole;
}

std::string cursor_to(const CursorReport& at) {
    return "\x1b[" + std::to_string(at.row) + ";" + std::to_string(at.column) + "H";
}

// Sends the probe and reads the two reports; CP437 unless the character took one column.
Charset probe_charset(CallerTerminal& caller, platform::Platform& sys) {
    platform::Line& line = sys.line;
    // Whatever the door has gathered goes first, so the reports answer the probe alone.
    flush_line(caller, line);
    line.send(kProbe);
    std::vector<CursorReport> reports;
    std::string pending;
    const int64_t until = sys.clock.steady_ms() + kAnswerWaitMs;
    while (reports.size() < 2 && !line.carrier_lost() && !sys.waiter.termination_requested()) {
        char bytes[256];
        const size_t got = line.receive(bytes, sizeof bytes);
        pending.append(bytes, got);
        // One read may hold both reports, or the end of one and the start of the next.
        while (reports.size() < 2) {
            std::optional<CursorReport> report = take_cursor_report(pending);
            if (!report) {
                break;
            }
            reports.push_back(*report);
        }
        if (pending.size() > kPendingLimit) {
            pending.clear();
        }
        // The deadline is fixed before the loop, so bytes trickling in cannot stretch the wait; a
        // deadline that has passed still lets the bytes just read count.
        const int64_t left = until - sys.clock.steady_ms();
        if (reports.size() == 2 || left <= 0) {
            break;
        }
        if (got == 0) {
            sys.waiter.wait_at_most(std::chrono::milliseconds(left));
        }
    }
    // With the reports on different rows the character may have wrapped, and the columns say
    // nothing about its width.
    if (reports.size() < 2 || reports[0].row != reports[1].row) {
        return Charset::kCp437;
    }
    // Columns 5 and 6 give 1, so UTF-8; 5 and 7 give 2, so CP437. The clamp also keeps a negative
    // difference out of the size_t cast below.
    const int moved = std::clamp(reports[1].column - reports[0].column, 0, 2);
    line.send(cursor_to(reports[0]) + std::string(static_cast<size_t>(moved), ' ') +
              cursor_to(reports[0]));
    return moved == 1 ? Charset::kUtf8 : Charset::kCp437;
}

}  // namespace

bool names_utf8_terminal(std::string_view terminal_type) {
    const std::string name = support::upper_case(terminal_type);
    return name.find("UTF-8") != std::string::npos || name.find("UTF8") != std::string::npos;
}

std::string caller_text(std::string_view text, Charset charset) {
    if (charset == Charset::kCp437) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, a byte such as 0x82 would be negative and pass for ASCII without
        // this cast.
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            append_utf8(out, screen::cp437_to_unicode(byte));
        }
    }
    return out;
}

std::optional<CursorReport> take_cursor_report(std::string& bytes) {
    for (size_t at = bytes.find('\x1b'); at != std::string::npos; at = bytes.find('\x1b', at + 1)) {
        CursorReport report{};
        size_t end = 0;
        switch (match_report(bytes, at, report, end)) {
            case Match::kWhole:
                bytes.erase(0, end);
                return report;
            // A match is unfinished only when the buffer ran out, so no later ESC can follow; the
            // bytes before this one go.
            case Match::kUnfinished:
                bytes.erase(0, at);
                return std::nullopt;
            case Match::kNone:
                break;
        }
    }
    bytes.clear();
    return std::nullopt;
}

void choose_charset(Door& door) {
    switch (door.settings.charset_setting) {
        case CharsetSetting::kCp437:
            door.caller.charset = Charset::kCp437;
            return;
        case CharsetSetting::kUtf8:
            door.caller.charset = Charset::kUtf8;
            return;
        case CharsetSetting::kAuto:
            break;
    }
    if (names_utf8_terminal(door.sys.line.terminal_type())) {
        door.caller.charset = Charset::kUtf8;
    } else if (door.SESSION.DISPMODE == "C") {
        door.caller.charset = probe_charset(door.caller, door.sys);
        // A lost carrier also makes the probe return CP437, so this checks whether the session
        // must end before that answer is used.
        end_if_carrier_lost(door);
    } else {
        door.caller.charset = Charset::kCp437;
    }
}

}  // namespace parcelon
