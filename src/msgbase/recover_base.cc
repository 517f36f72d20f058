/*
 * Brings the message base back in order after an interruption: finish_rebuild() runs first, and
 * mend_tail() works on the live set only once that has succeeded. The Recovery they fill becomes
 * one line of text, empty when it records no repair.
 */
#include <string>

#include "msgbase/msgbase.h"

namespace parcelon::msgbase {

int recover_base(Recovery& recovery) {
    recovery = {};
    int result = finish_rebuild(recovery.finished_purge, recovery.notes);
    if (result != kOk) {
        return result;
    }
    return mend_tail(live_set(), recovery.live);
}

std::string describe_recovery(const Recovery& recovery) {
    std::string line;
    if (recovery.finished_purge) {
        line = "Finished the base update that was cut off.";
    }
    const Mended& mended = recovery.live;
    if (mended.restored > 0 || mended.cut > 0 || mended.dropped > 0 || mended.counter) {
        if (!line.empty()) {
            line += " ";
        }
        line += "Mended the end of the message base after a crash";
        // With restored at 3 the sentence ends in ": 3 message(s) restored."; the other repairs
        // show no count.
        if (mended.restored > 0) {
            line += ": " + std::to_string(mended.restored) + " message(s) restored";
        }
        line += ".";
    }
    return line;
}

}  // namespace parcelon::msgbase
