/*
 * Cuts a message text into display lines, each an own copy, in one forward pass.
 */
#include "download/splittext.h"

#include "msgbase/msgbase.h"

namespace parcelon {

std::vector<std::string> SPLITTEXT(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find(msgbase::kLineEnd); end != std::string_view::npos;
         end = text.find(msgbase::kLineEnd, start)) {
        lines.emplace_back(text.substr(start, end - start));
        lines.back() += "  ";
        // Steps past the mark, so two marks in a row give an empty piece, kept as a blank line.
        start = end + 1;
    }
    if (lines.empty()) {
        lines.emplace_back("  ");
    }
    return lines;
}

}  // namespace parcelon
