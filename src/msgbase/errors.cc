/*
 * Turns an error code into a sentence to show: the message base's own codes have fixed wording,
 * and other positive codes are read as errno values.
 */
#include <cstring>
#include <string>

#include "msgbase/msgbase.h"

namespace parcelon::msgbase {

std::string describe_error(int code) {
    std::string what;
    switch (code) {
        case kOk:
            what = "No error";
            break;
        case kDamaged:
            what = "A message is damaged";
            break;
        case kBaseFull:
            what = "The message base is full";
            break;
        case kTooLong:
            what = "The message is too long";
            break;
        case kBusy:
            what = "The base is busy on another node";
            break;
        case kReplaced:
            what = "The base was rebuilt meanwhile; look again";
            break;
        case kTooLarge:
            what = "MESSAGES.DAT reaches past 16 MiB (16,777,216 bytes), where its index cannot "
                   "point exactly";
            break;
        case kGone:
            what = "The message is no longer there";
            break;
        default:
            // A negative code without a case, say -99, comes out as "Code -99". The system's text
            // is copied into the string at once, since a later strerror call may overwrite it.
            what = code > 0 ? std::strerror(code) : "Code " + std::to_string(code);
            break;
    }
    // The full stop is added here, so the texts above carry none.
    return "Message base error: " + what + ".";
}

}  // namespace parcelon::msgbase
