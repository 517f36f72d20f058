#include "upload/upload_claim.h"

#include <cerrno>
#include <set>
#include <string>

#include "msgbase/msgbase.h"
#include "msgbase/upload_claims.h"
#include "platform/files/files.h"
#include "support/text.h"

namespace parcelon {

UploadClaim::~UploadClaim() {
    if (!posted_) {
        discard();
    }
    claim_.release();
}

UploadClaim::Result UploadClaim::take(const std::string& typed) {
    name_ = support::upper_case(typed);
    platform::FileLock lock;
    error_ = msgbase::lock_base(lock, platform::FileLock::Mode::kExclusive);
    if (error_ != msgbase::kOk) {
        return Result::kFailed;
    }
    // A purge that a crash cut off may still have a file of this name to delete.
    msgbase::Recovery recovery;
    error_ = msgbase::recover_base(recovery);
    if (error_ != msgbase::kOk) {
        return Result::kFailed;
    }
    std::string left;
    error_ = claim_.take(msgbase::claim_file_name(name_), left);
    if (error_ == EBUSY) {
        error_ = 0;
        return Result::kTaken;
    }
    if (error_ != 0) {
        return Result::kFailed;
    }
    std::set<std::string> named;
    error_ = msgbase::files_in_base(named);
    if (error_ != msgbase::kOk) {
        claim_.release();
        return Result::kFailed;
    }
    const bool in_base = named.count(name_) != 0;
    // The claim of an upload that died: the file it had taken in rides on no message.
    if (const auto orphan = msgbase::parse_claim_record(left); orphan && !in_base) {
        platform::remove_if_same(name_, *orphan);
    }
    platform::FileIdentity present;
    if (in_base || platform::identify_file(name_, present) != ENOENT) {
        claim_.release();
        return Result::kTaken;
    }
    if (!left.empty()) {
        claim_.record("");
    }
    return Result::kClaimed;
}

bool UploadClaim::adopt_arrival() {
    if (!platform::is_plain_file(name_)) {
        return false;
    }
    platform::FileIdentity id;
    if (platform::identify_file(name_, id) != 0) {
        return false;
    }
    arrival_ = id;
    // Best effort: without it a crash only leaves the file for the sysop to remove.
    claim_.record(msgbase::claim_record(id));
    const std::string on_disk = platform::find_file(name_);
    return on_disk == name_ || platform::rename_without_replacing(on_disk, name_) == 0;
}

void UploadClaim::discard() {
    if (arrival_) {
        platform::remove_if_same(name_, *arrival_);
        arrival_.reset();
    }
}

}  // namespace parcelon
