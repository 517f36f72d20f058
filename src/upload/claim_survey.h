// The look through the base and the directory that an upload's claim needs, begun as the form
// opens: while the caller types, a background pass reads the directory and every header of the
// base, and a watch of the directory notes what changes after that. When the claim is held, it
// asks only what changed since; whenever that cannot answer for sure (no watch could be had, its
// queue overflowed, a purge replaced the base, anything else unexpected), the claim makes its
// full checks as it would without a survey. Either way the answer is the same.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/names_snapshot.h"
#include "platform/files/directory_watch.h"
#include "platform/process/background.h"

namespace parcelon {

class ClaimSurvey {
  public:
    // `watch` watches the current directory (nullptr: the directory is always read anew); it
    // lives as long as the door, since closing a watch can take the system some milliseconds.
    explicit ClaimSurvey(platform::DirectoryWatch* watch);
    // A survey still under way (the form was left) is cut short.
    ~ClaimSurvey();
    ClaimSurvey(const ClaimSurvey&) = delete;
    ClaimSurvey& operator=(const ClaimSurvey&) = delete;

    // Starts the watch and the background pass; returns at once. Without a thread for it there
    // is no survey, and the claim makes its full checks.
    void start();
    // Waits until the background pass is done.
    void wait();
    // Waits for the background pass; a pass not done yet is cut short, and what it had not
    // finished is checked in full. Called before anything else is asked, and before any program
    // is started.
    void finish();

    // Whether a message of the base names `name` (letter case aside): as base_names_file()
    // answers now. False when the survey cannot say; nothing is said then.
    bool base_names(const std::string& name, bool& named);
    // Whether a directory entry has the name `name` in any letter case. False when the survey
    // cannot say (also when the listing may hold the name: only hashes are kept).
    bool file_present(const std::string& name, bool& present);

  private:
    void survey();

    platform::DirectoryWatch* watch_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    bool watching_ = false;
    bool listed_ = false;
    std::vector<uint64_t> listing_;  // platform::folded_hash() of the directory's names, sorted
    msgbase::NamesSnapshot base_;
    platform::Background background_;  // last: waited for before the rest goes
};

}  // namespace parcelon
