// The claim files of uploads. While an upload takes in its file, the name is claimed for all
// nodes by the claim file MESSAGES.UP-<NAME> (the name in upper case, never a board file
// name), held under a record lock until the upload ends. Once its file has arrived, the claim
// records the file's identity, "<device> <inode> <size> <mtime>" and a line end, so that what
// a crash left can be told apart from anything that took the name since.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/files/file_identity.h"
#include "platform/files/files.h"

namespace parcelon::msgbase {

// The claim file of the board file `name` (in upper case).
std::string claim_file_name(const std::string& name);

// What a claim records of the file that arrived, and that record read back (nothing when the
// text is not one).
std::string claim_record(const platform::FileIdentity& arrived);
std::optional<platform::FileIdentity> parse_claim_record(const std::string& text);

// What became of the claims that uploads cut off by a crash left behind.
struct DeadClaims {
    std::vector<std::string> removed;  // the files those uploads had taken in, deleted
    std::vector<std::string> unknown;  // files under such a name that no message names and
                                       // that cannot be told to be the upload's: left alone
};

// Ends every claim in `listing` whose lock is free, and deletes the file its upload had taken
// in unless a message names it (`named`: the base's file names in upper case, sorted). Claims of
// live uploads are passed over. To be called under the exclusive base lock, so that no upload
// claims a name meanwhile; `listing` forgets what is deleted.
DeadClaims end_dead_claims(platform::DirectoryNames& listing,
                           const std::vector<std::string>& named);

}  // namespace parcelon::msgbase
