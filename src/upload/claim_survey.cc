#include "upload/claim_survey.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <vector>

#include "platform/files/any_case.h"
#include "platform/files/file_identity.h"
#include "platform/files/files.h"

namespace parcelon {

namespace {

// A caller at a keyboard takes seconds over the form; one who answers all of it within this (a
// script) would have the read of a large directory cut short, its work wasted on CPUs that
// other nodes' postings wait for: the read begins only once the form has been open this long,
// or at once when the claim asks for it.
constexpr std::chrono::milliseconds kListingDelay{200};

}  // namespace

ClaimSurvey::ClaimSurvey(platform::DirectoryWatch* watch) : watch_(watch) {}

ClaimSurvey::~ClaimSurvey() {
    stop();
}

void ClaimSurvey::start_base() {
    if (!base_begun_) {
        base_begun_ = true;
        base_pass_.start([this] { survey_base(); });
    }
}

void ClaimSurvey::start() {
    start_base();
    if (!directory_begun_) {
        directory_begun_ = true;
        directory_read_.start([this] { survey_directory(); });
    }
}

void ClaimSurvey::survey_base() {
    try {
        base_.take(&stop_base_);
    } catch (const std::exception&) {
        base_ = msgbase::NamesSnapshot();  // short of memory: the claim passes the base itself
    }
}

// The watch comes before the directory is read, so that whatever changes meanwhile is told.
void ClaimSurvey::survey_directory() {
    {
        std::unique_lock<std::mutex> lock(listing_mutex_);
        listing_wake_.wait_for(lock, kListingDelay, [this] { return hurry_ || stop_listing_; });
        listing_begun_ = !stop_listing_;
    }
    try {
        watching_ = !stop_listing_ && watch_ != nullptr && watch_->start();
        listed_ = watching_ && platform::read_folded_hashes(listing_, &stop_listing_) == 0;
    } catch (const std::exception&) {
        listed_ = false;  // short of memory: the claim reads the directory itself
    }
    listing_done_ = true;
}

void ClaimSurvey::wake_listing(std::atomic<bool>& flag) {
    {
        const std::lock_guard<std::mutex> lock(listing_mutex_);
        flag = true;
    }
    listing_wake_.notify_one();
}

void ClaimSurvey::wait() {
    wake_listing(hurry_);
    base_pass_.wait();
    directory_read_.wait();
}

void ClaimSurvey::stop() {
    stop_base_ = true;
    if (!listing_done_) {
        wake_listing(stop_listing_);
    }
    wait();
}

// The directory read half done costs less to finish than to begin again; but a name of few
// letters is looked up under each of its spellings faster than either, and a read not begun yet
// is made at once by the claim itself rather than handed to the thread. A read cut short is not
// waited for here (a read of the directory under way ends only with its block of entries): it
// is let go, and stop() waits for it before any program is started.
void ClaimSurvey::finish(const std::string& name) {
    stop_base_ = true;
    base_pass_.wait();
    if (directory_begun_ && !listing_done_ && !listing_let_go_) {
        const bool look_up = platform::case_check_for(name) == platform::CaseCheck::kLookUp;
        {
            const std::lock_guard<std::mutex> lock(listing_mutex_);
            listing_let_go_ = look_up || !listing_begun_;
            if (listing_let_go_) {
                stop_listing_ = true;
            }
        }
        listing_wake_.notify_one();
    }
    if (!listing_let_go_) {
        directory_read_.wait();
    }
}

bool ClaimSurvey::base_names(const std::string& name, bool& named) {
    finish(name);
    return base_.names_file(name, named);
}

bool ClaimSurvey::file_present(const std::string& name, bool& present) {
    finish(name);
    if (listing_let_go_ || !listed_) {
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
