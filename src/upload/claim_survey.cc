#include "upload/claim_survey.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <vector>

#include "platform/files/file_identity.h"
#include "platform/files/files.h"

namespace parcelon {

ClaimSurvey::ClaimSurvey(platform::DirectoryWatch* watch) : watch_(watch) {}

ClaimSurvey::~ClaimSurvey() {
    finish();
}

void ClaimSurvey::start() {
    background_.start([this] { survey(); });
}

// The watch comes before the directory is read, so that whatever changes meanwhile is told.
// The directory first: reading it holds the directory against changes for a moment each time,
// which must not wait for a thread that is starved of the CPUs. Then the base; once its files
// are taken and the base lock let go, the survey yields the CPUs to any other work (a posting
// on another node, say) for its pass through the headers, which holds nothing anyone waits for.
void ClaimSurvey::survey() {
    try {
        watching_ = watch_ != nullptr && watch_->start();
        listed_ = watching_ && platform::read_folded_hashes(listing_, &stop_) == 0;
        if (!stop_) {
            base_.take(&stop_, platform::run_when_idle);
        }
    } catch (const std::exception&) {
        // Short of memory: the claim makes its full checks.
        listed_ = false;
        base_ = msgbase::NamesSnapshot();
    }
    done_ = true;
}

void ClaimSurvey::wait() {
    background_.wait();
}

// A caller who answered the form faster than the survey could read would otherwise wait for the
// survey and then for what changed since: the full checks cost no more than that.
void ClaimSurvey::finish() {
    if (!done_) {
        stop_ = true;
    }
    background_.wait();
}

bool ClaimSurvey::base_names(const std::string& name, bool& named) {
    finish();
    return base_.names_file(name, named);
}

bool ClaimSurvey::file_present(const std::string& name, bool& present) {
    finish();
    if (!listed_) {
        return false;
    }
    // The name as the claim spells it is looked at directly; another spelling only in the
    // listing, and only while nothing of that name changed since it was read. The watch is
    // read after the look, so that whatever the look saw gone is among its changes.
    platform::FileIdentity found;
    const int exact = platform::identify_file(platform::exact_name(name), found);
    if (exact == 0) {
        present = true;
        return true;
    }
    std::vector<std::string> changed;
    if (exact != ENOENT || !watch_->changes(changed)) {
        return false;
    }
    for (const std::string& entry : changed) {
        if (platform::equal_ignoring_case(entry, name)) {
            return false;
        }
    }
    // A name the listing may hold is looked for in the directory itself.
    present = false;
    return !std::binary_search(listing_.begin(), listing_.end(), platform::folded_hash(name));
}

}  // namespace parcelon
