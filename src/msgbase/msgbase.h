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

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace parcelon::msgbase {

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

// Error codes of the operations: 0 success, a positive errno value for a failed file
// operation, or one of these.
enum : int {
    kOk = 0,
    kDamaged = -2,   // the record lies outside the file or its fields cannot be trusted
    kBaseFull = -3,  // message number 32768 or a header at 16 MiB would be needed
    kTooLong = -4,   // the text needs more than 254 blocks
    kReplaced = -5,  // the live base was rebuilt (purged) since its data file was opened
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

// 0 when every file of the set is a regular file or not there at all; otherwise the code of
// the first that is neither (EISDIR for a directory, see platform::check_regular_file). A
// rebuild checks the live set first: a file it could not replace would leave the set torn.
int check_file_set(const FileSet& set);

// `text` cut to `width` bytes or padded with blanks to it.
std::string fit(std::string_view text, size_t width);

// The 128 bytes at the start of every data file: an identification text padded to 100
// characters, then 28 blanks.
std::string DATHEADER();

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
};

// Positions of every index entry, in order, each rounded to the nearest integer (halves to
// even). A position that is not finite, rounds below 1 or lies beyond the 32-bit range comes
// back as -1 (a damaged entry). A missing index file is created empty. Returns 0 or an errno
// value.
int READINDEX(const std::string& index_name, std::vector<int64_t>& positions);

// Reads the header at `position`; kDamaged when it does not lie wholly inside the file.
int READHEADER(const platform::BinaryFile& data, int64_t position, MSGHEADER& header);
// Writes the whole header back at `position` in the live base's data file; kDamaged, with
// nothing written, when the place does not lie wholly inside the file (a header is only ever
// rewritten in place); kReplaced, with nothing written, when a purge has put a rebuilt base in
// its place since `data` was opened (its positions and numbers no longer match). Holds the
// directory lock while it checks and writes; an errno value, with nothing written, when the
// lock cannot be taken.
int WRITEHEADER(platform::BinaryFile& data, int64_t position, const MSGHEADER& header);
// The BLOCKS field as a number 1-255, or -1 when it is 0, not a number or above 255.
int blocks_of(const MSGHEADER& header);
// Reads BLOCKS x 128 - 128 bytes after the header; kDamaged for an unusable BLOCKS or a text
// reaching past the end of the file.
int READTEXT(const platform::BinaryFile& data, int64_t position, const MSGHEADER& header,
             std::string& text);

// Next message number from the counter file (created as "1      " when empty); later numbers
// overwrite only the leading digits. kBaseFull, with nothing written, when the number would
// pass 32767; kDamaged when the counter holds a negative number.
int NEXTMSGNUM(const std::string& counter_name, int& number);

// Appends one message; MSGNUM and BLOCKS are filled here, the other fields are stored as given
// (padded or cut). Refuses (kBaseFull) a number above 32767 or a header position at byte
// 16,777,216 or later, and (kTooLong) a text of more than 254 blocks. On any failure every
// file of the set is left as it was before the call. `position` receives the header position.
// The index entry goes at the first whole-entry boundary at or after the end of the entries,
// over a torn tail shorter than an entry (which the readers would ignore).
// The whole append holds the directory lock (platform::DirectoryLock), so appends from several
// processes never share a number or mix their bytes; an errno value, with nothing written,
// when the lock cannot be taken.
int APPENDMSG(const FileSet& set, MSGHEADER header, std::string_view text, int64_t& position);
// The same for a caller that already holds the directory lock for a longer operation (the
// purge writing its rebuild set); a second lock taken here would wait for the caller's own.
// ENOLCK, with nothing written, when `held` is not held.
int APPENDMSG(const FileSet& set, MSGHEADER header, std::string_view text, int64_t& position,
              const platform::DirectoryLock& held);

// The caller holds the directory lock around the whole rebuild and this replacement.
// Deletes the live set, then renames the rebuild set over it when TEMP.DAT exists. A rebuild
// counter or index that is missing leaves an empty live file in its place, so the set stays
// whole. Returns 0 or the first errno value; when TEMP.DAT cannot be renamed the rest of the
// rebuild set is left where it is.
int replace_live_set();

}  // namespace parcelon::msgbase
