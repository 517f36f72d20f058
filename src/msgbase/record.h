// The bytes an append puts at the end of a data file for one message; shared by APPENDMSG and
// the purge's SetWriter, so that both store a message alike.
#pragma once

#include <string>
#include <string_view>

#include "msgbase/msgbase.h"

namespace parcelon::msgbase {

// `text` padded with blanks to whole blocks; returns the BLOCKS of a message carrying it, or
// kTooLong (padded left empty) when that would be more than 255.
int pad_text(std::string_view text, std::string& padded);
// The header with MSGNUM and BLOCKS filled in (cut to their widths), followed by the padded text.
std::string record_of(MSGHEADER& header, int number, int blocks, std::string_view padded);

}  // namespace parcelon::msgbase
