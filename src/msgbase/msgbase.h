// The message base: three files in the current directory.
//
//   MESSAGES.DAT  bytes 1-128: DATHEADER (a 100-character identification text and 28 blanks),
//                 then the messages back to back: a 128-byte MSGHEADER followed by its
//                 MSGTEXT of (BLOCKS - 1) x 128 bytes.
//   MESSAGES.NDX  one 5-byte NDXENTRY per message, in append order: the 1-based byte position
//                 of the header as a little-endian IEEE-754 single, then a blank. The number of
//                 entries is length / 5; a shorter tail is ignored.
//   MESSAGES.CNT  MSGCOUNTER: 7 bytes, the decimal text of the last number given out,
//                 left-aligned; created as "1      ". Updates write only the new digits.
//
// The rebuild set TEMP.DAT / TEMP.NDX / TEMP.CNT has the same layouts.
//
// MSGHEADER, 128 bytes of blank-padded text without terminators:
//   offset  0  width  7  MSGNUM    decimal, left-aligned
//           7         8  MSGDATE   mm-dd-yy
//          15         5  MSGTIME   hh:mm
//          20        25  TONAME    upper case
//          45        25  FROMNAME  upper case
//          70        25  SUBJECT   as typed
//          95        12  FILENAME  upper case
//         107        12  KILLDATE  mm-dd-yyyy and two blanks
//         119         3  BLOCKS    decimal, left-aligned, 1-255
//         122         1  STATUS    "+" new, "*" held, "-" to be deleted
//         123         5  ENDMARK   "Pass."
//
// MSGTEXT: each line followed by byte 0xE3, then blanks up to a multiple of 128 bytes (none
// when it already is one, an empty text included). BLOCKS = length of MSGTEXT / 128 + 1.
//
// Example: the first message appended to an absent base is a MESSAGES.DAT of DATHEADER, then
// its header at byte 129 with MSGNUM "1      ", then its text; MESSAGES.NDX holds the bytes
// 00 00 01 43 20 (129.0 as a single, then a blank); MESSAGES.CNT holds "1      ".
//
// Limits: message numbers 1-32767, header positions below 16,777,216 (exact as singles),
// BLOCKS 1-255. The readers check every record against the file it lies in, so a damaged or
// truncated base gives kDamaged for the messages it spoils, never a read outside the file.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/files.h"

namespace parcelon::msgbase {

class DroppedFiles;
class IndexEntries;

inline constexpr char kLineEnd = '\xE3';
inline constexpr size_t kHeaderSize = 128;
inline constexpr size_t kBlockSize = 128;
inline constexpr size_t kEntrySize = 5;    // NDXENTRY
inline constexpr size_t kCounterSize = 7;  // MSGCOUNTER
inline constexpr int kMaxBlocks = 255;
inline constexpr int64_t kFirstMessage = 129;
// No header may start at this byte or later, so every position stays exact as a single.
inline constexpr int64_t kPositionLimit = 16777216;
inline constexpr int kNumberLimit = 32767;
// The widths of the header's fields that a user fills in. A longer name could only be stored
// cut, and a cut name is another user's; the upload form takes no more than a field holds.
inline constexpr size_t kNameWidth = 25;      // TONAME, FROMNAME
inline constexpr size_t kSubjectWidth = 25;   // SUBJECT
inline constexpr size_t kFileNameWidth = 12;  // FILENAME

// Error codes of the operations: 0 success, a positive errno value for a failed file
// operation, or one of these.
enum : int {
    kOk = 0,
    kDamaged = -2,   // the record lies outside the file or its fields cannot be trusted
    kBaseFull = -3,  // message number 32768 or a header at 16 MiB would be needed
    kTooLong = -4,   // the text needs more than 254 blocks
    kReplaced = -5,  // the live base was rebuilt (purged) since its data file was opened
    kBusy = -6,      // another node held the base lock longer than a writer waits
    kGone = -7,      // the message as shown is no longer in the base, or no longer live
    kTooLarge = -8,  // the base reaches past 16 MiB, where no append puts a header: another
                     // program wrote it, and its index cannot point there exactly
};
// One line for the user, e.g. "Message base error: No space left on device.".
std::string describe_error(int code);

struct FileSet {
    std::string dat;
    std::string ndx;
    std::string cnt;
};
FileSet live_set();     // MESSAGES.DAT, MESSAGES.NDX, MESSAGES.CNT
FileSet rebuild_set();  // TEMP.DAT, TEMP.NDX, TEMP.CNT

// Several door sessions and the maintenance run may work on one base at once (a board with
// several lines, the nightly purge while a caller is on). Every writer holds the exclusive base
// lock, a record lock on the empty file MESSAGES.LCK that stays in the directory, for its
// whole operation: an append (counter, data, index), a header rewrite, a purge from reading
// the old base to the end of the replacement. A scan holds the shared lock while it reads the
// index and opens the data file, so it never sees the index of one base with the data of
// another.
inline constexpr const char* kLockName = "MESSAGES.LCK";
// How long a writer waits for the other nodes before it gives up with kBusy.
inline constexpr std::chrono::milliseconds kLockPatience{60'000};

// Takes the base lock; kBusy when other holders kept it for all of `patience`, an errno value
// when the lock file cannot be opened. `on_wait` runs once when the lock was not free at once.
int lock_base(platform::FileLock& lock, platform::FileLock::Mode mode,
              std::chrono::milliseconds patience = kLockPatience,
              const std::function<void()>& on_wait = {});

// Crash safety. An append writes counter, data and index in that order and flushes the data
// to the disk before the index entry is written, so a crash leaves at most a message at the
// end of the data file that the index does not name yet, a torn entry at the end of the index,
// or (after a power cut) a counter behind the last message; mend_tail() finds all three. A purge builds the rebuild set, flushes it, and then commits by renaming a
// journal into place (MESSAGES.JNL: the number of kept messages and the files to delete);
// from that moment finish_rebuild() completes the replacement, at once or at the next start
// after a crash. Before the commit the live set was never touched.
inline constexpr const char* kJournalName = "MESSAGES.JNL";
inline constexpr const char* kJournalDraft = "TEMP.JNL";

// What the mending of a file set found.
struct Mended {
    int restored = 0;  // whole messages after the last indexed one, now in the index
    int64_t cut = 0;   // bytes of torn records cut from the end of the data and index
    int dropped = 0;   // index entries at the end that pointed past the end of the data
    bool counter = false;  // the counter was behind the last message and was put to its number
    // Where a whole message appended next would begin if the next mending is to give it back an
    // index entry the disk lost: the end of the last indexed message and of the whole messages
    // after it, where the data now ends. -1 when mending puts back no entry at all: no message
    // indexed, no data, or the last indexed message damaged (its end unknown, nothing after it
    // is walked).
    int64_t restores_at = -1;
};
// Mends the end of a file set under the exclusive lock: a torn index entry is cut; index
// entries at the end that point past the data are dropped; a complete message after the last
// indexed one (its header ends in "Pass." and its BLOCKS fit the file) gets its index entry;
// what is left after the last whole message is cut; a counter below the number of the last
// message the index then names is put to that number. Returns 0 or an error code. A set past the
// limits of the format (kTooLarge: a header at byte 16,777,216 or later, or data reaching
// beyond where a message whose header lies below it can end) is left exactly as it is: the
// index's singles round odd positions there, and mending would cut what another program wrote.
int mend_tail(const FileSet& set, Mended& mended);
// kOk when the set lies within the limits of the format as mend_tail() sees them, kTooLarge
// when it does not, or an errno value. Reads the last index entry and the lengths only.
int check_limits(const FileSet& set);
// kOk when the live base can take one more message: its counter gives out a number up to
// 32,767 and the next header would start below byte 16,777,216; kBaseFull when it cannot,
// kTooLarge past the limits, or an errno value. Changes nothing and takes no lock, so a form
// can refuse before a caller sends a file that could not be posted.
int can_take_message();

// Under the exclusive lock, after the rebuild set holds every kept message (`kept` of them;
// none when 0): flushes the rebuild set, commits with the journal, and replaces the live set
// (finish_rebuild). The journal records each of the `doomed` files that a listing of the
// directory finds, by name and identity. Returns 0 or the code of the step that failed; before
// the commit the live set is unchanged and the journal draft is removed. `notes` receives a line
// for each dropped file that was not deleted.
int commit_rebuild(int kept, const std::vector<std::string>& doomed,
                   std::vector<std::string>& notes);
// The same in two steps, so that the other nodes have the base again as soon as it is
// replaced, not only once thousands of files are deleted. replace_with_rebuild() runs under
// the exclusive base lock: it flushes, commits and replaces the live set, and leaves the
// journal's own lock in `deleting` (on a failure after the commit the journal stays for the
// next run); the journal records the files of `dropped` as its listing found them (read under
// the base lock after the rebuild). delete_dropped_files() then runs without the base lock: it
// deletes the files the journal names, under their names as the journal spells them, and
// removes the journal. Meanwhile finish_rebuild() leaves the files to the holder of the
// journal's lock.
int replace_with_rebuild(int kept, const DroppedFiles& dropped, platform::FileLock& deleting,
                         std::vector<std::string>& notes);
int delete_dropped_files(platform::FileLock& deleting, std::vector<std::string>& notes,
                         int* deleted = nullptr);
// Completes a committed replacement, if the journal is there: renames each rebuild file still
// present over its live file (or, when nothing was kept, removes the live set), flushes the
// directory, deletes the listed files of the dropped messages (board file names only, a file
// already gone passed over, and each only while it is still the file the journal recorded:
// same device and inode, and the same size and modification time or no change of its status
// since the journal's stamp) and removes the journal last. Every step may
// be run again, so a crash in here is finished by the next run. Sets `finished` when it did so.
// A journal whose lock another process holds is left alone: its purge has replaced the base and
// is deleting the files.
int finish_rebuild(bool& finished, std::vector<std::string>& notes);

// True when a purge that keeps every message of the live set would write it again byte for
// byte, so that it has nothing to rebuild: the data file is DATHEADER and then the messages back
// to back in index order, numbered 1, 2, 3 ... with BLOCKS as an append stores them; the index
// holds exactly their entries and the counter their number. `data` is the live data file and
// `index` its index, read from its first entry on; `keeps` is asked of each message's header
// bytes in turn, and the check stops at the first message that goes or differs, having read
// only up to it.
bool is_as_rebuilt(const platform::BinaryFile& data, IndexEntries& index,
                   const std::function<bool(std::string_view header)>& keeps);

// What a start-up found and mended.
struct Recovery {
    bool finished_purge = false;
    Mended live;
    std::vector<std::string> notes;
};
// Run under the exclusive lock by every writer of the live set, and at every start of the door:
// finishes a committed purge, then mends the end of the live set.
int recover_base(Recovery& recovery);
// One line for the sysop about what recover_base() did, or "" when it found nothing to do.
std::string describe_recovery(const Recovery& recovery);

// 0 when every file of the set is a regular file or not there at all; otherwise the code of
// the first that is neither (EISDIR for a directory, see platform::check_regular_file). A
// rebuild checks the live set first: a file it could not replace would leave the set torn.
int check_file_set(const FileSet& set);

// Under the base lock: the file names the messages of the live base carry, whatever their
// status (a message names its file until the purge removes it), each without its trailing
// blanks and upper-cased. No base names nothing; nothing is created. Returns 0 or an error
// code.
int files_in_base(std::set<std::string>& names);
// Sets `named` when a message of the live base names the file `name` (letter case aside),
// whatever its status. Holds the shared base lock only while it takes the index and the data
// file, then reads that base on its own: for a caller that already keeps every new message from
// taking the name (the upload's claim), since a purge only ever removes names. Returns 0 or an
// error code.
int base_names_file(const std::string& name, bool& named);

// `text` cut to `width` bytes or padded with blanks to it.
std::string fit(std::string_view text, size_t width);

// The 128 bytes at the start of every data file: an identification text padded to 100
// characters, then 28 blanks.
std::string DATHEADER();
// The 5 index bytes that point at a header at `position`.
std::string NDXENTRY(int64_t position);

struct MSGHEADER {
    std::string MSGNUM;
    std::string MSGDATE;
    std::string MSGTIME;
    std::string TONAME;
    std::string FROMNAME;
    std::string SUBJECT;
    std::string FILENAME;
    std::string KILLDATE;
    std::string BLOCKS;
    std::string STATUS;
    std::string ENDMARK;

    // The 128 bytes on disk: each field padded with blanks or cut to its width.
    std::string pack() const;
    // Fields at their full stored width (padding kept). `bytes` shorter than 128 reads as
    // blank-padded.
    static MSGHEADER unpack(std::string_view bytes);
    // One field of the 128 bytes of a header as stored (padding kept), without unpacking the
    // others: the scan and the upload's name check look at one field of every header.
    static std::string_view stored_field(std::string_view bytes, std::string MSGHEADER::*field);
    // Where that field lies, for a pass that looks at it in every header: found once, then
    // taken from each header with in().
    struct StoredAt {
        size_t offset = 0;
        size_t width = 0;
        std::string_view in(std::string_view bytes) const {
            return bytes.substr(offset < bytes.size() ? offset : bytes.size(), width);
        }
    };
    static StoredAt stored_at(std::string MSGHEADER::*field);
    // The name of the file a header as stored names: its FILENAME with the blanks that pad it
    // cut (empty: the message names no file).
    static std::string_view stored_file_name(std::string_view bytes);
};

// Positions of every index entry, in order, each rounded to the nearest integer (halves to
// even). A position that is not finite, rounds below 1 or lies beyond the 32-bit range comes
// back as -1 (a damaged entry). A missing index file is created empty. Returns 0 or an errno
// value.
int READINDEX(const std::string& index_name, std::vector<int64_t>& positions);
// The position one NDXENTRY points at, by the same rule; -1 for fewer than 4 bytes.
int64_t entry_position(std::string_view entry);

// Reads the header at `position`; kDamaged when it does not lie wholly inside the file.
int READHEADER(const platform::BinaryFile& data, int64_t position, MSGHEADER& header);
// Writes the whole header back at `position` in the live base's data file; kDamaged, with
// nothing written, when the place does not lie wholly inside the file (a header is only ever
// rewritten in place); kReplaced, with nothing written, when a purge has put a rebuilt base in
// its place since `data` was opened (its positions and numbers no longer match). Holds the
// exclusive base lock while it checks, writes and flushes; kBusy or an errno value, with
// nothing written, when the lock cannot be had.
int WRITEHEADER(platform::BinaryFile& data, int64_t position, const MSGHEADER& header);
// The same for a caller that holds the exclusive lock already; ENOLCK when `held` is not.
int WRITEHEADER(platform::BinaryFile& data, int64_t position, const MSGHEADER& header,
                const platform::FileLock& held);

// A scan shows a message and acts on the answer minutes later, while other nodes may kill or
// deliver the message, or a purge replace the base and a new message take the old one's file
// name. Every action therefore reads the message again, under the exclusive lock, right before
// it acts, and acts only on the same live message: the data file `data` is still the live one,
// and the header at `position` holds `shown` field for field but for STATUS, which is not "-".
// kOk then, kGone when it is not, or the code of a read that failed.
int check_live(const platform::BinaryFile& data, int64_t position, const MSGHEADER& shown,
               const platform::FileLock& held);
// check_live() under a lock of its own, for an action that then runs without the lock (a
// transfer of minutes must not keep the other nodes out); kBusy or an errno value when the
// lock cannot be had.
int confirm_live(const platform::BinaryFile& data, int64_t position, const MSGHEADER& shown);
// Sets `header`'s STATUS to `status` and writes it back in place, in one hold of the exclusive
// lock with check_live(); kGone, with nothing written, when the message is no longer the one
// shown.
int mark_live(platform::BinaryFile& data, int64_t position, MSGHEADER& header,
              const std::string& status);
// The BLOCKS field as a number 1-255, or -1 when it is 0, not a number or above 255; the second
// form takes the field as stored.
int blocks_of(const MSGHEADER& header);
int blocks_of(std::string_view blocks);
// Reads BLOCKS x 128 - 128 bytes after the header; kDamaged for an unusable BLOCKS or a text
// reaching past the end of the file.
int READTEXT(const platform::BinaryFile& data, int64_t position, const MSGHEADER& header,
             std::string& text);

// Next message number from the counter file (created as "1      " when empty); later numbers
// overwrite only the leading digits. kBaseFull, with nothing written, when the number would
// pass 32767; kDamaged when the counter holds a negative number.
int NEXTMSGNUM(const std::string& counter_name, int& number);

// How an append reaches the disk: kEach flushes counter, data and index before it returns
// (a posting), kByCaller leaves that to a caller that flushes the whole set once (the purge's
// rebuild, committed only after its own flush).
enum class Flush { kEach, kByCaller };

// Appends one message; MSGNUM and BLOCKS are filled here, the other fields are stored as given
// (padded or cut). Refuses (kBaseFull) a number above 32767 or a header position at byte
// 16,777,216 or later, and (kTooLong) a text of more than 254 blocks. On any failure every
// file of the set is left as it was before the call. `position` receives the header position.
// The index entry goes at the first whole-entry boundary at or after the end of the entries,
// over a torn tail shorter than an entry (which the readers would ignore).
// The whole append holds the exclusive base lock, so appends from several processes never
// share a number or mix their bytes; before it writes it recovers the live set (recover_base)
// or mends the set it appends to. kBusy or an errno value, with nothing written, when the lock
// cannot be had. Before it returns the message is on the disk to stay: its data is flushed, and
// so are the counter and the index entry unless the next mending would put them right after a
// power cut (Mended::restores_at).
int APPENDMSG(const FileSet& set, MSGHEADER header, std::string_view text, int64_t& position);
// The same for a caller that already holds the exclusive lock for a longer operation (the
// purge writing its rebuild set); a second lock taken here would wait for the caller's own.
// ENOLCK, with nothing written, when `held` is not held exclusively.
int APPENDMSG(const FileSet& set, MSGHEADER header, std::string_view text, int64_t& position,
              const platform::FileLock& held, Flush flush);

}  // namespace parcelon::msgbase
