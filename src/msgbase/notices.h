// The senders' notices: what became of a message a user left (collected or killed by its
// addressee), kept until the sender's next entry has shown it.
//
//   MESSAGES.NTC  beside the base, one 80-byte record per notice, in the order they were
//                 written, each blank-padded text without terminators but the line end:
//     offset  0  width  1  KIND       "C" collected, "K" killed
//             1        25  SENDER     upper case, as the message's FROMNAME
//            26        25  ADDRESSEE  upper case, as its TONAME
//            51        12  FILENAME   as the message's FILENAME
//            63        10  DATE       mm-dd-yyyy, the day it happened
//            73         5  blanks
//            78         2  CR LF
//
// The base's layouts are untouched: older doors and other nodes go on reading the base as
// before. Every change holds the exclusive base lock: a notice is appended in one write and
// flushed (a torn record a crash left at the end is cut before the next one goes on); taking
// or dropping notices writes the records that stay to MESSAGES.NTT, flushes it and renames it
// over MESSAGES.NTC, so a crash leaves the old set or the new one.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace parcelon::msgbase {

inline constexpr const char* kNoticeName = "MESSAGES.NTC";
inline constexpr const char* kNoticeDraft = "MESSAGES.NTT";
inline constexpr size_t kNoticeSize = 80;

struct Notice {
    enum class Kind { kCollected, kKilled };
    Kind kind = Kind::kCollected;
    std::string sender;     // without its padding
    std::string addressee;  // without its padding
    std::string file;       // without its padding
    std::string date;       // mm-dd-yyyy

    std::string pack() const;
    // False for bytes that are no record (a damaged file): such a record is passed over.
    static bool unpack(std::string_view bytes, Notice& notice);
};

// Appends `notice`. Returns 0 or an error code (kBusy when the lock cannot be had).
int add_notice(const Notice& notice);

// Takes the notices for `sender` (compared as the scan compares names) out of the file, in
// the order they were written: they are shown once. Returns 0 or an error code.
int take_notices(std::string_view sender, std::vector<Notice>& taken);

// Keeps the notices `keep` accepts and drops the others (UPDATE's drop of old notices).
// `kept` and `dropped` count them; damaged records are dropped. No file: nothing to do.
int purge_notices(const std::function<bool(const Notice&)>& keep, int& kept, int& dropped);

}  // namespace parcelon::msgbase
