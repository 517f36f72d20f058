// The bytes an append puts at the end of a data file for one message; shared by APPENDMSG and
// the purge's SetWriter, so that both store a message alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "msgbase/msgbase.h"

namespace parcelon::msgbase {

// The BLOCKS of a message whose text of `text_length` bytes is padded to whole blocks, or
// kTooLong when that would be more than 255.
int blocks_for(size_t text_length);
// Appends one message to `out`: the header with MSGNUM and BLOCKS filled in (cut to their
// widths), then `text` padded with blanks to `blocks` - 1 whole blocks.
void append_record(MSGHEADER& header, int number, int blocks, std::string_view text,
                   std::string& out);

}  // namespace parcelon::msgbase
