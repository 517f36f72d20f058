// The message base readers on any three files: READINDEX, READHEADER, READTEXT, blocks_of,
// NEXTMSGNUM and MSGHEADER::unpack, then an APPENDMSG onto the same files. The readers must
// never report a record that does not lie wholly inside its file, nor read one differently
// from its bytes; the writers must leave the files as they were when they refuse.
//
// Input: byte 0 holds flags (bit 0, 1, 2: an empty index, counter, data file is absent
// instead; bit 3: append a message); bytes 1-2 the index length (little-endian) and byte 3 the
// counter length, both cut to what the input holds. Then the index bytes, the counter bytes,
// and the rest is the data file.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "msgbase/msgbase.h"
#include "platform/files/files.h"
#include "support/text.h"

namespace {

using namespace parcelon::msgbase;
using parcelon::fuzzing::read_file;
using parcelon::fuzzing::write_file;

constexpr size_t kMostRecords = 256;  // headers read per input, to keep each run short

// The file as it is now, or absent.
struct FileState {
    bool exists = false;
    std::string bytes;
    bool operator==(const FileState&) const = default;
};
FileState state_of(const std::string& name) {
    return {std::filesystem::exists(name), read_file(name)};
}

void put(const std::string& name, std::string_view bytes, bool absent_when_empty) {
    if (!(bytes.empty() && absent_when_empty)) {
        write_file(name, bytes);
    }
}

// The value of a left-aligned decimal field padded with blanks, or -1 when it is not one.
int plain_number(std::string_view field) {
    const size_t end = field.find_last_not_of(' ');
    if (end == std::string_view::npos) {
        return -1;
    }
    field = field.substr(0, end + 1);
    int value = -1;
    auto [last, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || last != field.data() + field.size() || field.front() == '-') {
        return -1;
    }
    return value;
}

// An index entry's single, read independently of READINDEX: the nearest integer (halves to
// even) when that is 1 to 2^31 - 1, otherwise -1.
void check_entry(std::string_view bytes, int64_t position) {
    uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) {
        bits = bits << 8 | static_cast<unsigned char>(bytes[i]);
    }
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    const double exact = value;
    if (!(exact >= 0.5 && exact < 2147483647.5)) {
        FUZZ_CHECK(position == -1);
        return;
    }
    const double floor = std::floor(exact);
    const double fraction = exact - floor;
    int64_t nearest = static_cast<int64_t>(floor) + (fraction > 0.5 ? 1 : 0);
    if (fraction == 0.5 && static_cast<int64_t>(floor) % 2 == 1) {
        ++nearest;
    }
    FUZZ_CHECK(position == (nearest >= 1 && nearest <= INT32_MAX ? nearest : -1));
}

// MSGHEADER::unpack keeps every byte at its place: packing it again gives the 128 bytes back.
void check_unpack(std::string_view bytes) {
    const MSGHEADER header = MSGHEADER::unpack(bytes);
    FUZZ_CHECK(header.pack() == fit(bytes, kHeaderSize));
    FUZZ_CHECK(header.MSGNUM.size() == 7 && header.BLOCKS.size() == 3 &&
               header.ENDMARK.size() == 5);
    const int blocks = blocks_of(header);
    FUZZ_CHECK(blocks == -1 || (blocks >= 1 && blocks <= kMaxBlocks));
    const int plain = plain_number(header.BLOCKS);
    if (plain >= 1 && plain <= kMaxBlocks) {
        FUZZ_CHECK(blocks == plain);
    }
    if (plain == 0 || plain > kMaxBlocks) {
        FUZZ_CHECK(blocks == -1);
    }
}

// One message at `position` as READHEADER and READTEXT see it, checked against the bytes.
void check_record(const parcelon::platform::BinaryFile& data, const std::string& bytes,
                  int64_t position) {
    const int64_t length = static_cast<int64_t>(bytes.size());
    MSGHEADER header;
    int result = READHEADER(data, position, header);
    FUZZ_CHECK(result == kOk || result == kDamaged);
    const bool header_inside = position >= 1 && position + int64_t{kHeaderSize} - 1 <= length;
    FUZZ_CHECK((result == kOk) == header_inside);
    if (result != kOk) {
        return;
    }
    const std::string_view record = std::string_view(bytes).substr(position - 1, kHeaderSize);
    FUZZ_CHECK(header.pack() == record);

    std::string text = "untouched";
    result = READTEXT(data, position, header, text);
    FUZZ_CHECK(result == kOk || result == kDamaged);
    const int blocks = blocks_of(header);
    const int64_t text_length = int64_t{blocks - 1} * kBlockSize;
    const bool text_inside =
        blocks >= 1 && position + int64_t{kHeaderSize} + text_length - 1 <= length;
    FUZZ_CHECK((result == kOk) == text_inside);
    if (result == kOk) {
        FUZZ_CHECK(text == std::string_view(bytes).substr(position - 1 + kHeaderSize,
                                                          static_cast<size_t>(text_length)));
    } else {
        FUZZ_CHECK(text.empty());
    }
}

void check_counter(const std::string& name) {
    const FileState before = state_of(name);
    int number = -1;
    const int result = NEXTMSGNUM(name, number);
    const FileState after = state_of(name);
    FUZZ_CHECK(result == kOk || result == kBaseFull || result == kDamaged);
    if (result != kOk) {
        FUZZ_CHECK(after == before);
        FUZZ_CHECK(number == -1);
        return;
    }
    FUZZ_CHECK(number >= 1 && number <= kNumberLimit);
    if (before.bytes.empty()) {
        FUZZ_CHECK(number == 1 && after.bytes == "1      ");
        return;
    }
    // Only the new digits are written; every other byte stays.
    const std::string digits = std::to_string(number);
    FUZZ_CHECK(after.bytes.size() == std::max(before.bytes.size(), digits.size()));
    FUZZ_CHECK(after.bytes.compare(0, digits.size(), digits) == 0);
    if (before.bytes.size() > digits.size()) {
        FUZZ_CHECK(after.bytes.compare(digits.size(), std::string::npos, before.bytes,
                                       digits.size(), std::string::npos) == 0);
    }
    const int stored = plain_number(std::string_view(before.bytes).substr(0, kCounterSize));
    if (stored >= 0) {
        FUZZ_CHECK(number == stored + 1);
    }
}

// Mending the end of the base only cuts the data file, keeps a prefix of the whole index
// entries (dropping some at the end) and adds entries for whole messages after them; the counter
// is not touched, and a second mending finds nothing left to do. A set past the limits of the
// format (an index entry at 16 MiB or later) is refused and left exactly as it was. Returns what
// the first mending found.
Mended check_mend(const FileSet& set) {
    const FileState dat = state_of(set.dat);
    const FileState ndx = state_of(set.ndx);
    const FileState cnt = state_of(set.cnt);
    Mended mended;
    const int result = mend_tail(set, mended);
    FUZZ_CHECK(result == kOk || result == kTooLarge);
    if (result == kTooLarge) {
        FUZZ_CHECK(check_limits(set) == kTooLarge);
        FUZZ_CHECK(state_of(set.dat) == dat && state_of(set.ndx) == ndx &&
                   state_of(set.cnt) == cnt);
        return mended;
    }
    const FileState dat_after = state_of(set.dat);
    const FileState ndx_after = state_of(set.ndx);
    const FileState cnt_after = state_of(set.cnt);
    // Only a counter behind the last message changes: it is raised to a number, in its width.
    if (mended.counter) {
        FUZZ_CHECK(cnt.exists && cnt_after.exists && cnt_after.bytes.size() == kCounterSize);
        FUZZ_CHECK(std::nearbyint(parcelon::support::read_number(cnt_after.bytes)) >
                   std::nearbyint(parcelon::support::read_number(cnt.bytes)));
    } else {
        FUZZ_CHECK(cnt_after == cnt);
    }
    FUZZ_CHECK(dat_after.exists == dat.exists && ndx_after.exists == ndx.exists);
    FUZZ_CHECK(dat_after.bytes.size() <= dat.bytes.size());
    FUZZ_CHECK(dat.bytes.compare(0, dat_after.bytes.size(), dat_after.bytes) == 0);
    FUZZ_CHECK(static_cast<int64_t>(dat.bytes.size() - dat_after.bytes.size()) <= mended.cut);
    FUZZ_CHECK(ndx_after.bytes.size() % kEntrySize == 0);
    const size_t entries_before = ndx.bytes.size() / kEntrySize;
    const size_t entries_after = ndx_after.bytes.size() / kEntrySize;
    FUZZ_CHECK(mended.dropped >= 0 && mended.restored >= 0 &&
               static_cast<size_t>(mended.dropped) <= entries_before);
    const size_t kept = entries_before - static_cast<size_t>(mended.dropped);
    FUZZ_CHECK(entries_after == kept + static_cast<size_t>(mended.restored));
    FUZZ_CHECK(ndx_after.bytes.compare(0, kept * kEntrySize, ndx.bytes, 0, kept * kEntrySize) == 0);

    Mended again;
    FUZZ_CHECK(mend_tail(set, again) == kOk);
    FUZZ_CHECK(again.restored == 0 && again.cut == 0 && again.dropped == 0 && !again.counter);
    FUZZ_CHECK(state_of(set.dat) == dat_after && state_of(set.ndx) == ndx_after &&
               state_of(set.cnt) == cnt_after);
    FUZZ_CHECK(again.restores_at == mended.restores_at);
    FUZZ_CHECK(mended.restores_at < 0 ||
               mended.restores_at == static_cast<int64_t>(dat_after.bytes.size()) + 1);
    return mended;
}

// After the mending, an append refuses with the files as they were, or adds the message. Should
// the disk lose the new entry, the next mending puts it back exactly when the mending before
// the append said it would (the append flushes the entry otherwise).
void check_append(const FileSet& set) {
    const Mended before = check_mend(set);
    const FileState dat = state_of(set.dat);
    const FileState ndx = state_of(set.ndx);
    const FileState cnt = state_of(set.cnt);
    MSGHEADER header;
    header.MSGDATE = "03-14-24";
    header.TONAME = "SYSOP";
    header.FILENAME = "A.ZIP";
    header.STATUS = "+";
    header.ENDMARK = "Pass.";
    const std::string text = "fuzz\xE3";
    int64_t position = -1;
    const int result = APPENDMSG(set, header, text, position);
    FUZZ_CHECK(result == kOk || result == kBaseFull || result == kDamaged || result == kTooLarge);
    if (result != kOk) {
        FUZZ_CHECK(state_of(set.dat) == dat && state_of(set.ndx) == ndx &&
                   state_of(set.cnt) == cnt);
        return;
    }
    // The new message is the last index entry and reads back whole; the entries before it are
    // the whole entries that were there.
    std::vector<int64_t> positions;
    FUZZ_CHECK(READINDEX(set.ndx, positions) == kOk);
    FUZZ_CHECK(positions.size() == ndx.bytes.size() / kEntrySize + 1);
    FUZZ_CHECK(positions.back() == position);
    const std::string after = read_file(set.ndx);
    const size_t whole = ndx.bytes.size() / kEntrySize * kEntrySize;
    FUZZ_CHECK(after.compare(0, whole, ndx.bytes, 0, whole) == 0);
    parcelon::platform::BinaryFile data;
    FUZZ_CHECK(data.open_read(set.dat) == 0);
    MSGHEADER stored;
    std::string stored_text;
    FUZZ_CHECK(READHEADER(data, position, stored) == kOk);
    FUZZ_CHECK(READTEXT(data, position, stored, stored_text) == kOk);
    FUZZ_CHECK(stored.TONAME == fit("SYSOP", 25) && stored.ENDMARK == "Pass.");
    FUZZ_CHECK(stored_text == fit(text, kBlockSize));
    FUZZ_CHECK(read_file(set.dat).compare(0, dat.bytes.size(), dat.bytes) == 0);

    // (An index left without its data file may, once the data is there, be past the limits.)
    write_file(set.ndx, after.substr(0, whole));
    Mended lost;
    const int mending = mend_tail(set, lost);
    FUZZ_CHECK(mending == kOk || mending == kTooLarge);
    positions.clear();
    FUZZ_CHECK(READINDEX(set.ndx, positions) == kOk);
    const bool put_back = mending == kOk && lost.restored == 1 && positions.back() == position;
    FUZZ_CHECK(put_back == (before.restores_at == position));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool in_dir = [] {
        FUZZ_CHECK(chdir(parcelon::fuzzing::private_dir().c_str()) == 0);
        return true;
    }();
    (void)in_dir;
    if (size < 4) {
        return 0;
    }
    const uint8_t flags = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 4), size - 4);
    const std::string_view ndx = rest.substr(0, data[1] | (data[2] << 8));
    rest.remove_prefix(ndx.size());
    const std::string_view cnt = rest.substr(0, data[3]);
    rest.remove_prefix(cnt.size());
    const std::string_view dat = rest;

    const FileSet set = live_set();
    for (const std::string& name : {set.dat, set.ndx, set.cnt}) {
        std::filesystem::remove(name);
    }
    put(set.ndx, ndx, flags & 1);
    put(set.cnt, cnt, flags & 2);
    put(set.dat, dat, flags & 4);

    std::vector<int64_t> positions;
    FUZZ_CHECK(READINDEX(set.ndx, positions) == kOk);
    FUZZ_CHECK(positions.size() == ndx.size() / kEntrySize);
    FUZZ_CHECK(std::filesystem::exists(set.ndx));
    for (size_t i = 0; i < positions.size(); ++i) {
        check_entry(ndx.substr(i * kEntrySize, 4), positions[i]);
    }

    parcelon::platform::BinaryFile file;
    const int opened = file.open_read(set.dat);
    FUZZ_CHECK(opened == 0 || (opened == ENOENT && dat.empty()));
    if (opened == 0) {
        const std::string bytes(dat);
        const int64_t length = static_cast<int64_t>(bytes.size());
        // The edges of the file as well as what the index names.
        std::vector<int64_t> places = {0,      1,         kFirstMessage, length - 127, length - 126,
                                       length, length + 1};
        places.insert(places.end(), positions.begin(),
                      positions.begin() + std::min(positions.size(), kMostRecords));
        for (int64_t position : places) {
            check_record(file, bytes, position);
        }
        // Whole records, a short tail and the file at once (longer than a record).
        for (size_t at = 0; at < std::min(bytes.size(), kMostRecords * kHeaderSize);
             at += kHeaderSize) {
            check_unpack(std::string_view(bytes).substr(at, kHeaderSize));
        }
        check_unpack(bytes);
    }
    file.close();

    if (flags & 8) {
        check_append(set);
    } else {
        check_counter(set.cnt);
    }
    return 0;
}
