/*
 * Names, writes and reads back upload claims, and clears up those whose upload is gone.
 * end_dead_claims() takes each claim it can lock, reads the identity left in it, and deletes the
 * file of that name only if no message names it and the identity still matches. The listing is
 * kept in step with what is deleted.
 */
#include "msgbase/upload_claims.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/files/claim_file.h"
#include "support/board_file.h"
#include "support/text.h"

namespace parcelon::msgbase {

namespace {

// Starts like the base's own files, which no upload may be called.
constexpr std::string_view kClaimPrefix = "MESSAGES.UP-";

}  // namespace

std::string claim_file_name(const std::string& name) {
    return std::string(kClaimPrefix) + name;
}

std::string claim_record(const platform::FileIdentity& arrived) {
    return std::to_string(arrived.device) + " " + std::to_string(arrived.inode) + " " +
           std::to_string(arrived.size) + " " + std::to_string(arrived.mtime_ns) + "\n";
}

std::optional<platform::FileIdentity> parse_claim_record(const std::string& text) {
    platform::FileIdentity id;
    unsigned long long device = 0, inode = 0;
    long long size = 0, mtime = 0;
    char end = 0;
    // The fifth conversion takes the line end, which shows that the record was written whole: one
    // cut off as "8 42 900" converts three values and is refused.
    if (std::sscanf(text.c_str(), "%llu %llu %lld %lld%c", &device, &inode, &size, &mtime, &end) !=
            5 ||
        end != '\n') {
        return std::nullopt;
    }
    id.device = device;
    id.inode = inode;
    id.size = size;
    id.mtime_ns = mtime;
    return id;
}

DeadClaims end_dead_claims(platform::DirectoryNames& listing,
                           const std::vector<std::string>& named) {
    DeadClaims found;
    for (const std::string& claim_name : listing.starting_with(kClaimPrefix)) {
        platform::ClaimFile claim;
        std::string left;
        if (claim.take(claim_name, left) != 0) {
            continue;  // an upload is running under it
        }
        const std::string name = claim_name.substr(kClaimPrefix.size());
        // The binary search relies on `named` being sorted and in upper case; a name missing there
        // belongs to no message.
        if (support::is_board_file_name(name) &&
            !std::binary_search(named.begin(), named.end(), support::upper_case(name)) &&
            listing.contains(name)) {
            const std::string on_disk = listing.find(name);
            const auto orphan = parse_claim_record(left);
            // A record that cannot be parsed, a file with another identity and a failed removal
            // all end up in `unknown`.
            if (orphan && platform::remove_if_same(on_disk, *orphan) == 0) {
                listing.forget(on_disk);
                found.removed.push_back(on_disk);
            } else {
                found.unknown.push_back(on_disk);
            }
        }
        // Released after its file is dealt with, so the claim stays held during the comparison and
        // removal.
        claim.release();
        listing.forget(claim_name);
    }
    return found;
}

}  // namespace parcelon::msgbase
