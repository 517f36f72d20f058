// Start-up tests run in a fresh temporary directory of their own, where they write the drop
// files (and, for the maintenance run, the message base) they need.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "context/door.h"
#include "platform/fake_platform.h"
#include "platform/scratch_dir.h"

namespace parcelon::testing {

class DropDir : public ScratchDir {
  public:
    DropDir() : ScratchDir("session") {}

    // Writes `bytes` to `relative` (directories made as needed) and returns it. Command lines
    // use these relative paths: the directory's random name could hold a keyword.
    std::string write(const std::string& relative, const std::string& bytes) const {
        const std::filesystem::path file = path() / relative;
        std::filesystem::create_directories(file.parent_path());
        write_file(file.string(), bytes);
        return relative;
    }
};

// A door as main builds it, before start-up has done anything, on the fake platform.
struct FreshDoor {
    // The scripted caller answers no character set probe and has no idle limit.
    FreshDoor() {
        door.settings.charset_setting = CharsetSetting::kCp437;
        door.settings.idle_minutes = 0;
    }

    FakePlatform fake;
    Door door{fake.platform};
    bool ended = false;
    std::string notice;  // the one the SessionEnd carried

    std::string screen_row(int row) const {
        std::string text;
        for (int col = 0; col < screen::VideoMemory::kColumns; ++col) {
            text.push_back(static_cast<char>(door.local.screen.at(row - 1, col).ch));
        }
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    std::string screen_text() const {
        std::string text;
        for (int row = 1; row <= screen::VideoMemory::kRows; ++row) {
            text += screen_row(row) + "\n";
        }
        return text;
    }
};

// Lines joined with CR LF, as DOS writes a text file.
inline std::string dos_text(std::initializer_list<const char*> lines, const char* end = "\r\n") {
    std::string text;
    for (const char* line : lines) {
        text += line;
        text += end;
    }
    return text;
}

}  // namespace parcelon::testing
