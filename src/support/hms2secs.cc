#include "support/hms2secs.h"

namespace parcelon::support {

namespace {

// A position past the end of a short text reads as the digit 0; other characters count as
// their code minus that of '0', unchecked, since the callers pass clock texts only.
int32_t digit_at(std::string_view text, size_t index) {
    return index < text.size() ? static_cast<unsigned char>(text[index]) - '0' : 0;
}

int32_t field(std::string_view text, size_t index) {
    return digit_at(text, index) * 10 + digit_at(text, index + 1);
}

}  // namespace

int32_t HMS2SECS(std::string_view text) {
    return field(text, 0) * 3600 + field(text, 3) * 60 + field(text, 6);
}

}  // namespace parcelon::support
