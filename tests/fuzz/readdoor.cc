// READDOOR on any drop file and command line, in every layout. What it reads must be what the
// DOS text rules give for the same bytes (lines end in CR LF, a lone CR or LF; Ctrl-Z ends the
// file; the first 100 lines count), whatever the file's length; the layout must be the one the
// whole-word keywords or the file's name select; every entry keeps its form; and the run ends
// only for a missing layout or for the one fault the reader names.
//
// Input: byte 0 picks the drop file's name (its value modulo 5: DROP.DEF, door32.sys,
// Door.Sys, chain.txt, DOORFILE.SR); byte 1 is the length N of the command line's tail; the next N bytes are that tail
// (the keywords go there, in any case), the rest is the drop file.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "context/door.h"
#include "fuzz_support.h"
#include "platform/fake_platform.h"
#include "screen/window.h"
#include "session/readdoor.h"
#include "support/text.h"

namespace {

using namespace parcelon;

// All but the first name a layout themselves, and only without a keyword.
constexpr const char* kDropFiles[] = {"DROP.DEF", "door32.sys", "Door.Sys", "chain.txt",
                                      "DOORFILE.SR"};
constexpr Layout kNamed[] = {Layout::kNone, Layout::kDoor32, Layout::kDoorSys, Layout::kChain,
                             Layout::kDoorFile};

// The lines of a DOS text file, by the rules in the reader's header, without its chunking.
std::vector<std::string> dos_lines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < bytes.size() && bytes[i] != '\x1a'; ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n') {
            line.push_back(c);
            continue;
        }
        lines.push_back(line);
        line.clear();
        if (lines.size() == 100) {
            return lines;
        }
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            ++i;
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

bool has_lower_case(std::string_view text) {
    return text.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string_view::npos;
}

// The blank-separated words of a line, by hand.
std::vector<std::string> words_of(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : std::string(line) + " ") {
        if (c != ' ') {
            word.push_back(c);
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// The layout the upper-cased command line selects: a keyword after the path (RBBS, then
// SPITFIRE, DOOR32, DOORSYS, CHAIN, DOORFILE), else the file's name.
Layout expected_layout(const std::vector<std::string>& words, size_t name_choice) {
    const auto has = [&](const char* keyword) {
        for (size_t i = 1; i < words.size(); ++i) {
            if (words[i] == keyword) {
                return true;
            }
        }
        return false;
    };
    if (has("RBBS")) {
        return Layout::kRbbs;
    }
    if (has("SPITFIRE")) {
        return Layout::kSpitfire;
    }
    if (has("DOOR32")) {
        return Layout::kDoor32;
    }
    if (has("DOORSYS")) {
        return Layout::kDoorSys;
    }
    if (has("CHAIN")) {
        return Layout::kChain;
    }
    if (has("DOORFILE")) {
        return Layout::kDoorFile;
    }
    return kNamed[name_choice];
}

// hh:mm:00 up to 24:00:00, a day.
bool is_clock_text(const std::string& text) {
    auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    return text.size() == 8 && digit(0) && digit(1) && text[2] == ':' && digit(3) && digit(4) &&
           text.compare(5, 3, ":00") == 0 && text.compare(0, 5, "24:00") <= 0 && text[3] < '6';
}

// Upper case, no blank at either end, no two blanks together.
bool is_normal_name(const std::string& name) {
    return !name.empty() && !has_lower_case(name) && name.front() != ' ' && name.back() != ' ' &&
           name.find("  ") == std::string::npos && name.find('\t') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool in_dir = [] {
        FUZZ_CHECK(chdir(fuzzing::private_dir().c_str()) == 0);
        return true;
    }();
    (void)in_dir;
    if (size < 2) {
        return 0;
    }
    const size_t name_choice = data[0] % 5;
    const char* const drop_file = kDropFiles[name_choice];
    std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string_view tail = rest.substr(0, data[1]);
    rest.remove_prefix(tail.size());
    const std::string_view file = rest;
    for (const char* name : kDropFiles) {
        std::filesystem::remove(name);
    }
    fuzzing::write_file(drop_file, file);

    const std::string command_line = std::string(drop_file) + " " + std::string(tail);
    const std::string upper = support::upper_case(command_line);
    const std::vector<std::string> words = words_of(upper);
    const Layout layout = expected_layout(words, name_choice);
    FUZZ_CHECK(drop_file_layout(upper) == layout);

    const std::vector<std::string> lines = dos_lines(file);
    DropFileFault fault;
    const DOORINFO expected = door_info_from_lines(lines, upper, fault);
    if (fault.line == 0) {
        fault = socket_fault(expected);  // the descriptor a DOOR32.SYS socket names, looked at
    }

    testing::FakePlatform fake;
    Door door{fake.platform};
    int16_t result = 0;  // the window calls cannot fail here
    screen::WINOPEN(door.local.screen, door.local.window, 1, 0, 1, 1, 23, 80, result);
    DOORINFO info;
    try {
        READDOOR(door, command_line, info);
    } catch (const SessionEnd& end) {
        // The file is there: only a missing layout or the fault the lines give stop the run.
        if (layout == Layout::kNone) {
            FUZZ_CHECK(end.notice == "Door Format Missing in Command Line.");
        } else {
            FUZZ_CHECK(fault.line > 0 && !fault.what.empty());
            FUZZ_CHECK(end.notice == std::string("Door Data File ") + drop_file + ", line " +
                                         std::to_string(fault.line) + ": " + fault.what + ".");
        }
        FUZZ_CHECK(fake.line.open_count == 0 && fake.line.sent.empty());
        return 0;
    }
    FUZZ_CHECK(layout != Layout::kNone && fault.line == 0);
    FUZZ_CHECK(info.name == expected.name && info.irq == expected.irq &&
               info.port == expected.port && info.speed == expected.speed &&
               info.display_mode == expected.display_mode &&
               info.time_allowed == expected.time_allowed && info.comm_type == expected.comm_type &&
               info.comm_handle == expected.comm_handle && info.node == expected.node);

    FUZZ_CHECK(info.display_mode == "C" || info.display_mode == "M");
    FUZZ_CHECK(info.irq.size() <= 1);
    bool irq_word = false;
    for (size_t i = 1; i < words.size(); ++i) {
        irq_word = irq_word || words[i].starts_with("IRQ");
    }
    if (!irq_word) {
        FUZZ_CHECK(info.irq == "0");
    }
    FUZZ_CHECK(is_clock_text(info.time_allowed));
    FUZZ_CHECK(is_normal_name(info.name));
    FUZZ_CHECK(!has_lower_case(info.port));
    switch (info.comm_type) {
        case CommType::kPort:
            FUZZ_CHECK(info.comm_handle == -1);
            break;
        case CommType::kLocal:
            FUZZ_CHECK(layout == Layout::kDoor32 || layout == Layout::kDoorSys ||
                       layout == Layout::kChain || layout == Layout::kDoorFile);
            FUZZ_CHECK(info.comm_handle == -1);
            FUZZ_CHECK(info.port == "0" || layout == Layout::kChain);
            break;
        case CommType::kSerial:
        case CommType::kTelnet:
            FUZZ_CHECK(layout == Layout::kDoor32);
            FUZZ_CHECK(info.comm_handle >= 0 && info.port == std::to_string(info.comm_handle));
            break;
    }
    if (layout == Layout::kRbbs) {
        FUZZ_CHECK(info.port.size() <= 1);
        FUZZ_CHECK(info.speed.find(' ') == std::string::npos);
    } else {
        FUZZ_CHECK(!has_lower_case(info.speed));
    }
    return 0;
}
