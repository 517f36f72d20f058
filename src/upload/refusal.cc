/*
 * Records why an upload stopped, and takes away the file of one that ended without a message,
 * logging either the removal or the reason it failed.
 */
#include "upload/refusal.h"

#include <cerrno>
#include <cstdint>

#include "msgbase/msgbase.h"
#include "terminal/terminal.h"

namespace parcelon {

void log_refused(SessionLog log, const std::string& file, std::string_view reason) {
    log_event(log, "upload-refused", {{"file", file}, {"reason", std::string(reason)}});
}

void remove_unposted(SessionLog log, UploadClaim& claim, std::string_view why) {
    if (claim.posted() || !claim.arrival()) {
        return;
    }
    // Read while the arrival is known to be there, since the log line is written after the
    // removal.
    const int64_t size = claim.arrival()->size;
    const int result = claim.remove_arrival();
    if (result == 0) {
        log_event(
            log, "upload-removed",
            {{"file", claim.name()}, {"size", std::to_string(size)}, {"reason", std::string(why)}});
        return;
    }
    // These two results get wording of their own that fits an upload; other codes use the message
    // base's text.
    const std::string error = result == ESTALE   ? "the file changed since it arrived"
                              : result == ENOENT ? "the file is gone"
                                                 : msgbase::describe_error(result);
    log_event(log, "upload-not-removed",
              {{"file", claim.name()}, {"reason", std::string(why)}, {"error", error}});
}

void refuse(Door& door, const std::string& warning) {
    TCOLOR(door, 12, 0);
    print(door, warning);
    print(door, "");
    pause_with(door, kContinuePrompt);
}

}  // namespace parcelon
