// A dialogue test runs in a fresh, empty board directory of its own.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/fake_platform.h"
#include "platform/files/files.h"
#include "platform/scratch_dir.h"

namespace parcelon::testing {

class BoardDir : public ScratchDir {
  public:
    BoardDir() : ScratchDir("upload") {}
};

// Names in the current directory.
// The names in the current directory, but for the base lock file, which stays once made.
inline std::set<std::string> listing() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        if (entry.path().filename() != msgbase::kLockName) {
            names.insert(entry.path().filename().string());
        }
    }
    return names;
}

// A message read back from the live base through its readers.
struct Posted {
    msgbase::MSGHEADER header;
    std::string raw_header;  // the 128 bytes on disk
    std::string text;        // without the padding
};

inline std::vector<Posted> posted_messages() {
    std::vector<Posted> messages;
    std::vector<int64_t> positions;
    if (msgbase::READINDEX("MESSAGES.NDX", positions) != msgbase::kOk) {
        return messages;
    }
    platform::BinaryFile data;
    if (data.open_read("MESSAGES.DAT") != 0) {
        return messages;
    }
    for (int64_t position : positions) {
        Posted message;
        if (msgbase::READHEADER(data, position, message.header) != msgbase::kOk ||
            msgbase::READTEXT(data, position, message.header, message.text) != msgbase::kOk ||
            data.read_at(position, 128, message.raw_header) != 0) {
            break;
        }
        const size_t last = message.text.find_last_not_of(' ');
        message.text.resize(last == std::string::npos ? 0 : last + 1);
        messages.push_back(message);
    }
    return messages;
}

// How often `needle` occurs in `haystack`.
inline int occurrences(const std::string& haystack, const std::string& needle) {
    int count = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

}  // namespace parcelon::testing
