/*
 * Matches file names across the directory, the upload claims and the rebuilt messages. Claimed
 * names are compared in upper case and sorted order, which claimed_files() produces and the binary
 * search in list_for_purge() relies on. find_kept_names() runs after the rebuild, because it
 * settles doubtful names against the rebuilt set.
 */
#include "maintenance/purge_listing.h"

#include <algorithm>
#include <cstdint>

#include "msgbase/upload_claims.h"
#include "support/text.h"

namespace parcelon::maintenance {

int list_for_purge(msgbase::DroppedFiles& dropped, platform::DirectoryNames& listing,
                   const std::vector<std::string>& also,
                   const std::function<bool(std::string_view name)>& keep) {
    dropped.forget_listing();
    return listing.read_with([&](std::string_view name, bool regular, uint64_t inode) {
        // Every entry is offered to `dropped`; the value returned decides only whether the listing
        // keeps it too.
        dropped.offer(name, regular, inode);
        return (!also.empty() &&
                std::binary_search(also.begin(), also.end(), support::upper_case(name))) ||
               keep(name);
    });
}

std::vector<std::string> claimed_files(const std::vector<std::string>& claims) {
    const size_t prefix = msgbase::claim_file_name("").size();
    std::vector<std::string> claimed;
    for (const std::string& claim : claims) {
        // A claim must be at least as long as the prefix, or substr() throws.
        claimed.push_back(support::upper_case(std::string_view(claim).substr(prefix)));
    }
    std::sort(claimed.begin(), claimed.end());
    return claimed;
}

int find_kept_names(msgbase::DroppedFiles& dropped, const std::vector<std::string>& claimed,
                    const msgbase::KeptNames& kept_files, std::vector<std::string>& named) {
    std::vector<std::string> maybe;
    for (size_t i = 0; i < dropped.size(); ++i) {
        // A name that none_is() cannot rule out is only a candidate.
        if (std::string name = dropped.name(i); !kept_files.none_is(name)) {
            maybe.push_back(std::move(name));
        }
    }
    for (const std::string& name : claimed) {
        if (!kept_files.none_is(name)) {
            maybe.push_back(name);
        }
    }
    // A file both dropped and claimed is in twice; unique() removes only neighbours, so sorting
    // comes first.
    std::sort(maybe.begin(), maybe.end());
    maybe.erase(std::unique(maybe.begin(), maybe.end()), maybe.end());
    const int result = msgbase::names_in_rebuild(maybe, named);
    if (result == msgbase::kOk) {
        dropped.spare(named);
    }
    return result;
}

}  // namespace parcelon::maintenance
