// Large message bases in the live layout, written straight to the three files (an append per
// message would flush each one), with a file on the disk for every message. The purge test at
// scale and the benchmarks use them.
//
// Message i (0-based) of n: number i + 1, two blocks (header and one line of text), the file
// F<i + 1, seven digits>.ZIP. Every second message, from the second on, is to be dropped: a
// delivered one ("-") and an expired one ("+" past its kill date) by turns; the others are
// kept: new ("+") and held ("*") by turns, with a kill date far ahead. A message addressed to
// `last_to` is always kept.
#pragma once

#include <string>

namespace parcelon::testing {

// How the files of the messages are named on the disk.
enum class DiskNames {
    kNone,        // no files at all
    kAsInHeader,  // F0000001.ZIP
    kLowerCase,   // f0000001.zip, as an upload keeps the name the caller typed
    kMixedCase,   // upper, lower and f0000003.Zip by turns
};

struct LargeBase {
    int messages = 1000;
    DiskNames names = DiskNames::kAsInHeader;
    // Addressee of the last message; the others go to kOtherUser. Empty: all to kOtherUser.
    std::string last_to;
    // Headers may go on past 16 MiB, as another program might write them (their index entries
    // then round odd positions); otherwise write() refuses a base that does not fit.
    bool past_limits = false;

    static constexpr const char* kOtherUser = "SOMEONE ELSE";

    bool kept(int i) const { return i % 2 == 0 || (i + 1 == messages && !last_to.empty()); }
    // How many messages a purge keeps.
    int kept_count() const { return (messages + 1) / 2 + (messages % 2 == 0 && !last_to.empty()); }
    // The name the message's header carries, and the name its file has on the disk.
    static std::string header_name(int i);
    std::string disk_name(int i) const;

    // Writes MESSAGES.DAT, MESSAGES.NDX, MESSAGES.CNT, the lock file and the files into `directory`
    // (existing files of those names are replaced). Throws std::runtime_error on failure.
    void write(const std::string& directory) const;
};

}  // namespace parcelon::testing
