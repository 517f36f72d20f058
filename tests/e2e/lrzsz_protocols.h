// The door's protocol menu and the caller's lrzsz program for each choice.
#pragma once

#include <string>
#include <vector>

namespace parcelon::e2e {

struct Protocol {
    const char* name;
    const char* choice;                // at "Selection: "
    std::vector<std::string> send;     // the caller's sender; the file name follows
    std::vector<std::string> receive;  // the caller's receiver, in an empty directory
    // Xmodem sends no name, so its receiver is given one.
    bool receiver_names_file;
};

inline const Protocol kXmodem{
    "Xmodem", "1", {"sx", "--binary", "--"}, {"rx", "--binary", "--with-crc"}, true};
inline const Protocol kYmodem{"Ymodem", "2", {"sb", "--binary", "--"}, {"rb", "--binary"}, false};
inline const Protocol kZmodem{"Zmodem", "3", {"sz", "--binary", "--"}, {"rz", "--binary"}, false};

}  // namespace parcelon::e2e
