/*
 * Splits a command line at blanks and looks for a keyword by exact, case-sensitive comparison with
 * whole words.
 */
#include "session/command_line.h"

namespace parcelon {

// The words are views into the caller's text, which must outlive them. Only the space character
// separates, so a tab stays inside its word.
std::vector<std::string_view> command_words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        const size_t start = line.find_first_not_of(' ', at);
        if (start == std::string_view::npos) {
            break;
        }
        const size_t end = line.find(' ', start);
        // For the last word the count is npos, which takes the rest of the line.
        words.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
        at = end == std::string_view::npos ? line.size() : end;
    }
    return words;
}

bool has_word(std::string_view line, std::string_view word, size_t first) {
    const std::vector<std::string_view> words = command_words(line);
    for (size_t i = first; i < words.size(); ++i) {
        if (words[i] == word) {
            return true;
        }
    }
    return false;
}

}  // namespace parcelon
