/*
 * Copies a text and overwrites the control bytes in the copy.
 */
#include "support/shown_text.h"

namespace parcelon::support {

std::string shown_text(std::string_view text, HighControls high) {
    std::string shown(text);
    for (char& c : shown) {
        // Where char is signed, 0x9B would be negative and count as below 32, even under kKeep.
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool high_control = byte >= 128 && byte <= 159 && high == HighControls::kReplace;
        if (byte < 32 || byte == 127 || high_control) {
            c = kStandIn;
        }
    }
    return shown;
}

}  // namespace parcelon::support
