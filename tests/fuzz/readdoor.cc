// READDOOR on any drop file and command line, in both layouts. What it reads must be what the
// DOS text rules give for the same bytes (lines end in CR LF, a lone CR or LF; Ctrl-Z ends the
// file; the first 100 lines count), whatever the file's length, and every entry keeps its form.
//
// Input: byte 0 is the length N of the command line's tail; the next N bytes are that tail
// (the keywords go there, in any case), the rest is the drop file.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/fake_platform.h"
#include "session/readdoor.h"
#include "session/session.h"
#include "support/text.h"
#include "support/window.h"

namespace {

using namespace parcelon;

constexpr const char* kDropFile = "DROP.DEF";  // no keyword in it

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

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

bool has_lower_case(std::string_view text) {
    return text.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string_view::npos;
}

// hh:mm:00 up to 23:59:00 for a count of minutes, "00:" text ":00" for a line that holds none.
bool is_time_allowed(const std::string& text) {
    auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    if (text.size() == 8 && digit(0) && digit(1) && text[2] == ':' && digit(3) && digit(4) &&
        text.compare(5, 3, ":00") == 0) {
        return text.compare(0, 2, "24") < 0 && text[3] < '6';
    }
    if (text.size() < 6 || text.compare(0, 3, "00:") != 0 ||
        text.compare(text.size() - 3, 3, ":00") != 0) {
        return false;
    }
    std::string_view minutes = std::string_view(text).substr(3, text.size() - 6);
    const size_t first = minutes.find_first_not_of(' ');
    const size_t last = minutes.find_last_not_of(' ');
    return first == std::string_view::npos ||
           minutes.substr(first, last - first + 1).find_first_not_of("0123456789") !=
               std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool in_dir = [] {
        FUZZ_CHECK(chdir(fuzzing::private_dir().c_str()) == 0);
        return true;
    }();
    (void)in_dir;
    if (size < 1) {
        return 0;
    }
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view tail = rest.substr(0, data[0]);
    rest.remove_prefix(tail.size());
    const std::string_view file = rest;
    fuzzing::write_file(kDropFile, file);

    const std::string command_line = std::string(kDropFile) + " " + std::string(tail);
    const std::string upper = support::upper_case(command_line);
    const bool rbbs = contains(upper, "RBBS");
    const bool spitfire = contains(upper, "SPITFIRE");

    testing::FakePlatform fake;
    Door door{fake.platform};
    support::WINOPEN(door.screen, door.window, 1, 0, 1, 1, 23, 80, door.window_result);
    DOORINFO info;
    try {
        READDOOR(door, command_line, info);
    } catch (const SessionEnd& end) {
        // Only a command line without a layout may stop the run: the file is there.
        FUZZ_CHECK(!rbbs && !spitfire);
        FUZZ_CHECK(end.notice == "Door Format Missing in Command Line.");
        return 0;
    }
    FUZZ_CHECK(rbbs || spitfire);

    const std::vector<std::string> lines = dos_lines(file);
    const DOORINFO expected = door_info_from_lines(lines, upper);
    FUZZ_CHECK(info.name == expected.name && info.irq == expected.irq &&
               info.port == expected.port && info.speed == expected.speed &&
               info.display_mode == expected.display_mode &&
               info.time_allowed == expected.time_allowed);

    FUZZ_CHECK(info.display_mode == "C" || info.display_mode == "M");
    FUZZ_CHECK(info.irq.size() <= 1);
    if (!contains(upper, "IRQ")) {
        FUZZ_CHECK(info.irq == "0");
    }
    FUZZ_CHECK(is_time_allowed(info.time_allowed));
    FUZZ_CHECK(!has_lower_case(info.name) && !has_lower_case(info.port));
    FUZZ_CHECK(info.name.empty() || info.name.back() != ' ');
    if (rbbs) {
        FUZZ_CHECK(info.port.size() <= 1);
        FUZZ_CHECK(!contains(info.speed, " "));
    } else {
        FUZZ_CHECK(!has_lower_case(info.speed));
    }
    return 0;
}
