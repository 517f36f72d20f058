// The name an upload takes for its file, from the accepted form until its message is posted.
//
// Several nodes may take in files at once. A name is free only when no file has it in any
// letter case, no message of the base names it, whatever its status (its file is deleted with
// it by the purge), and no other upload has claimed it. The claim comes first: the claim file
// MESSAGES.UP-<NAME> (never a board file name), taken under the exclusive base lock and held
// under a record lock until the upload ends, however it ends, so two nodes never take in files
// under one name. While it is held no message can come to name the file and no upload bring one
// in, so the base and the directory are looked through after the lock is given back: the other
// nodes wait for a few file operations, not for a pass through the whole base.
//
// The file is kept in the upper case the message records it in. Only the file that arrived
// during the claim is ever removed again, recognised by its device and inode, never by its
// name alone.
#pragma once

#include <optional>
#include <string>

#include "platform/files/claim_file.h"
#include "platform/files/file_identity.h"
#include "upload/claim_survey.h"

namespace parcelon {

class UploadClaim {
  public:
    enum class Result {
        kClaimed,
        kTaken,   // a file, a message or another node's upload has the name
        kFailed,  // the base or the claim file could not be used; see error()
    };

    UploadClaim() = default;
    // Unless the message was posted meanwhile (POSTMSG sets posted()), the file that arrived
    // is removed; the claim ends.
    ~UploadClaim();
    UploadClaim(const UploadClaim&) = delete;
    UploadClaim& operator=(const UploadClaim&) = delete;

    // Claims the board file name `typed` (already checked with is_board_file_name). A file
    // that an upload cut off by a crash left under the name, which no message names, is
    // removed first. With a `survey` begun before the claim, the base and the directory
    // are asked only what changed since it looked; the answer is the same.
    Result take(const std::string& typed, ClaimSurvey* survey = nullptr);
    int error() const { return error_; }
    // The name as the message records it and the file must lie under: upper case.
    const std::string& name() const { return name_; }

    // After the intake: takes what arrived under the name in any letter case as this upload's
    // file, and gives it the upper-case name. False when no plain file arrived (or it could
    // not be renamed; it is still removed with the claim then).
    bool adopt_arrival();

    // Set once a message in the base names the file: it is the message's file then, and stays.
    bool& posted() { return posted_; }

    // The file taken in by adopt_arrival(), until it is removed.
    const std::optional<platform::FileIdentity>& arrival() const { return arrival_; }
    // Unless the message was posted, removes the file that arrived now rather than when the
    // claim ends: 0 once it is gone, ENOENT when nothing is left to remove, ESTALE when the
    // file changed or another one stands under the name (it stays), or another errno value.
    int remove_arrival();

  private:
    int claim_under_lock(std::string& left);
    int base_names_file(ClaimSurvey* survey, bool& named) const;
    bool file_present(ClaimSurvey* survey) const;
    void discard();

    std::string name_;
    platform::ClaimFile claim_;
    std::optional<platform::FileIdentity> arrival_;
    int error_ = 0;
    bool posted_ = false;
};

}  // namespace parcelon
