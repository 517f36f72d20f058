/*
 * Builds a generated message base in memory, then writes each file whole. write() grows the data
 * and the index side by side, so every index entry holds the place where its header starts.
 * disk_name() respells the name from header_name(), which the header itself carries.
 */
#include "msgbase/large_base.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "msgbase/msgbase.h"

namespace parcelon::testing {

namespace {

// The stream is tested only after close(), so a failure to flush the last bytes throws too; a
// failed open also ends up there.
void write_whole(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    }
}

std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

std::string LargeBase::header_name(int i) {
    std::string digits = std::to_string(i + 1);
    // For i = 0 the one digit gets six zeros: F0000001.ZIP. The size test keeps the unsigned
    // subtraction from wrapping past seven digits.
    return "F" + std::string(digits.size() < 7 ? 7 - digits.size() : 0, '0') + digits + ".ZIP";
}

std::string LargeBase::disk_name(int i) const {
    const std::string name = header_name(i);
    switch (names) {
        case DiskNames::kNone:
        case DiskNames::kAsInHeader:
            return name;
        case DiskNames::kLowerCase:
            return lower(name);
        case DiskNames::kMixedCase:
            if (i % 3 == 0) {
                return name;
            }
            // Nine characters take in the F, seven digits and the dot, so i = 2 gives
            // f0000003.Zip.
            return i % 3 == 1 ? lower(name) : lower(name.substr(0, 9)) + "Zip";
    }
    return name;
}

void LargeBase::write(const std::string& directory) const {
    namespace mb = msgbase;
    std::string data = mb::DATHEADER();
    std::string index;
    data.reserve(mb::kHeaderSize + static_cast<size_t>(messages) * 2 * mb::kBlockSize);
    index.reserve(static_cast<size_t>(messages) * mb::kEntrySize);
    for (int i = 0; i < messages; ++i) {
        mb::MSGHEADER header;
        header.MSGNUM = std::to_string(i + 1);
        header.MSGDATE = "12-20-93";
        header.MSGTIME = "09:30";
        header.TONAME = i + 1 == messages && !last_to.empty() ? last_to : kOtherUser;
        header.FROMNAME = "BENCH SENDER";
        header.SUBJECT = "Generated message";
        header.FILENAME = header_name(i);
        // By i % 4: 0 is new, 1 delivered, 2 held, 3 expired. A last message kept for last_to gets
        // "+" and the far date even at an odd i.
        const bool expired = !kept(i) && i % 4 == 3;
        header.KILLDATE = expired ? "01-01-1990  " : "12-31-2099  ";
        header.BLOCKS = "2";
        header.STATUS = kept(i) ? (i % 4 == 2 ? "*" : "+") : (expired ? "+" : "-");
        header.ENDMARK = "Pass.";
        std::string text = "Message " + std::to_string(i + 1) + " of a generated base.";
        text += mb::kLineEnd;
        text.resize(mb::kBlockSize, ' ');

        // Index positions count from 1; at two 128-byte blocks a message, headers start at 129,
        // 385, 641.
        const int64_t position = static_cast<int64_t>(data.size()) + 1;
        // Only the header's start counts, not its text. The throw comes before any file is
        // written.
        if (position >= mb::kPositionLimit && !past_limits) {
            throw std::runtime_error("a base of " + std::to_string(messages) +
                                     " messages does not fit below 16 MiB");
        }
        index += mb::NDXENTRY(position);
        data += header.pack();
        data += text;
    }
    const std::string dir = directory + "/";
    write_whole(dir + "MESSAGES.DAT", data);
    write_whole(dir + "MESSAGES.NDX", index);
    write_whole(dir + "MESSAGES.CNT", mb::fit(std::to_string(messages), mb::kCounterSize));
    write_whole(dir + mb::kLockName, "");  // a base in use keeps its lock file
    if (names == DiskNames::kNone) {
        return;
    }
    for (int i = 0; i < messages; ++i) {
        write_whole(dir + disk_name(i), "contents of " + header_name(i) + "\n");
    }
}

}  // namespace parcelon::testing
