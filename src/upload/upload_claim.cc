#include "upload/upload_claim.h"

#include <cerrno>
#include <set>
#include <string>

#include "msgbase/msgbase.h"
#include "msgbase/upload_claims.h"
#include "platform/files/any_case.h"
#include "platform/files/files.h"
#include "support/text.h"

namespace parcelon {

UploadClaim::~UploadClaim() {
    if (!posted_) {
        discard();
    }
    claim_.release();
}

// The claim file is taken under the exclusive base lock, where a purge ends the claims of dead
// uploads; recovery first, since a purge that a crash cut off may still have a file of this name
// to delete. Nothing else needs the lock: the lock is held for a few file operations whatever
// the size of the base.
int UploadClaim::claim_under_lock(std::string& left) {
    platform::FileLock lock;
    int result = msgbase::lock_base(lock, platform::FileLock::Mode::kExclusive);
    msgbase::Recovery recovery;
    if (result == msgbase::kOk) {
        result = msgbase::recover_base(recovery);
    }
    return result == msgbase::kOk ? claim_.take(msgbase::claim_file_name(name_), left) : result;
}

int UploadClaim::base_names_file(ClaimSurvey* survey, bool& named) const {
    if (survey != nullptr && survey->base_names(name_, named)) {
        return msgbase::kOk;
    }
    return msgbase::base_names_file(name_, named);
}

bool UploadClaim::file_present(ClaimSurvey* survey) const {
    bool present = false;
    if (survey != nullptr && survey->file_present(name_, present)) {
        return present;
    }
    return platform::exists_in_any_case(name_);
}

UploadClaim::Result UploadClaim::take(const std::string& typed, ClaimSurvey* survey) {
    name_ = support::upper_case(typed);
    if (survey != nullptr) {
        survey->finish(name_);
    }
    std::string left;
    error_ = claim_under_lock(left);
    if (error_ == EBUSY) {
        error_ = 0;
        return Result::kTaken;
    }
    if (error_ != 0) {
        return Result::kFailed;
    }
    // Held, the claim keeps the name from every other upload, so no new message can come to
    // name it and no file arrive under it; a purge only removes names. The base and the
    // directory are looked through after the lock is given back; fully, without the survey,
    // where a dead upload's claim is taken over and its file may go.
    if (!left.empty()) {
        survey = nullptr;
    }
    bool in_base = false;
    error_ = base_names_file(survey, in_base);
    if (error_ != msgbase::kOk) {
        claim_.release();
        return Result::kFailed;
    }
    // The claim of an upload that died: the file it had taken in rides on no message.
    if (const auto orphan = msgbase::parse_claim_record(left); orphan && !in_base) {
        platform::remove_if_same(name_, *orphan);
    }
    if (in_base || file_present(survey)) {
        claim_.release();
        return Result::kTaken;
    }
    if (!left.empty()) {
        claim_.record("");
    }
    return Result::kClaimed;
}

bool UploadClaim::adopt_arrival() {
    // Looked for once: a file that came in under another spelling costs a look through the
    // directory, and every step after this one takes the entry found as it is spelt.
    const std::string on_disk = platform::find_file(name_);
    const std::string entry = platform::exact_name(on_disk);
    if (!platform::is_plain_file(entry)) {
        return false;
    }
    platform::FileIdentity id;
    if (platform::identify_file(entry, id) != 0) {
        return false;
    }
    arrival_ = id;
    // Best effort: without it a crash only leaves the file for the sysop to remove.
    claim_.record(msgbase::claim_record(id));
    return on_disk == name_ || platform::rename_without_replacing(on_disk, name_) == 0;
}

int UploadClaim::remove_arrival() {
    if (posted_ || !arrival_) {
        return ENOENT;
    }
    const int result = platform::remove_if_same(name_, *arrival_);
    arrival_.reset();
    return result;
}

void UploadClaim::discard() {
    remove_arrival();
}

}  // namespace parcelon
