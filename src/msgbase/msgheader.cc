/*
 * Converts a message header between its string members and the fixed-width bytes stored in the
 * data file. One table of member pointers and widths drives packing, unpacking and the lookup of a
 * single field, so the three agree on the layout. Offsets are not written down anywhere: they are
 * summed from the widths that come before a field, which makes the table's order part of the disk
 * format.
 */
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "msgbase/msgbase.h"

namespace parcelon::msgbase {

namespace {

struct Field {
    std::string MSGHEADER::*member;
    size_t width;
};

// In the order they lie on disk; the widths add up to kHeaderSize.
constexpr std::array<Field, 11> kFields = {{
    {&MSGHEADER::MSGNUM, 7},
    {&MSGHEADER::MSGDATE, 8},
    {&MSGHEADER::MSGTIME, 5},
    {&MSGHEADER::TONAME, kNameWidth},
    {&MSGHEADER::FROMNAME, kNameWidth},
    {&MSGHEADER::SUBJECT, kSubjectWidth},
    {&MSGHEADER::FILENAME, kFileNameWidth},
    {&MSGHEADER::KILLDATE, 12},
    {&MSGHEADER::BLOCKS, 3},
    {&MSGHEADER::STATUS, 1},
    {&MSGHEADER::ENDMARK, 5},
}};

constexpr size_t total_width() {
    size_t sum = 0;
    for (const Field& field : kFields) {
        sum += field.width;
    }
    return sum;
}
// A width changed without kHeaderSize stops the build here, before records with shifted fields can
// be written.
static_assert(total_width() == kHeaderSize);

}  // namespace

// Gives exactly `width` bytes: "AB" at width 5 gains three blanks, "ABCDEF" at width 5 becomes
// "ABCDE".
std::string fit(std::string_view text, size_t width) {
    std::string out(text.substr(0, width));
    out.resize(width, ' ');
    return out;
}

std::string MSGHEADER::pack() const {
    std::string out;
    out.reserve(kHeaderSize);
    for (const Field& field : kFields) {
        const std::string& value = this->*field.member;
        const size_t kept = std::min(value.size(), field.width);
        out.append(value, 0, kept);
        out.append(field.width - kept, ' ');
    }
    return out;
}

MSGHEADER MSGHEADER::unpack(std::string_view bytes) {
    // The padded copy has exactly kHeaderSize bytes, so this recurses once at most; fields beyond
    // the end of short input come out blank.
    if (bytes.size() < kHeaderSize) {
        return unpack(fit(bytes, kHeaderSize));
    }
    MSGHEADER header;
    size_t offset = 0;
    for (const Field& field : kFields) {
        // Members keep their padding blanks; code that compares them has to trim or allow for
        // that.
        header.*field.member = bytes.substr(offset, field.width);
        offset += field.width;
    }
    return header;
}

// Sums the widths ahead of `member`: MSGTIME follows widths 7 and 8, so it lies at offset 15 with
// width 5.
MSGHEADER::StoredAt MSGHEADER::stored_at(std::string MSGHEADER::*member) {
    size_t offset = 0;
    for (const Field& field : kFields) {
        if (field.member == member) {
            return {offset, field.width};
        }
        offset += field.width;
    }
    return {};
}

std::string_view MSGHEADER::stored_field(std::string_view bytes, std::string MSGHEADER::*member) {
    return stored_at(member).in(bytes);
}

std::string_view MSGHEADER::stored_file_name(std::string_view bytes) {
    std::string_view file = stored_field(bytes, &MSGHEADER::FILENAME);
    while (!file.empty() && file.back() == ' ') {
        file.remove_suffix(1);
    }
    return file;
}

}  // namespace parcelon::msgbase
