// The look through the base and the directory that an upload's claim needs, made before the
// claim: the pass through the base's headers begins at log-on (or as the form opens), the
// directory is read as the form opens, and a watch of the directory notes what changes after
// that. When the claim is held, it asks only what changed since and what the survey had not
// come to; whenever that cannot answer for sure (no watch could be had, its queue overflowed,
// a purge replaced the base, anything else unexpected), the claim makes its full checks as it
// would without a survey. Either way the answer is the same.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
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
    // What is still under way is cut short.
    ~ClaimSurvey();
    ClaimSurvey(const ClaimSurvey&) = delete;
    ClaimSurvey& operator=(const ClaimSurvey&) = delete;

    // Begins the pass through the base on a thread of its own; returns at once. Without a
    // thread for it there is no survey of the base, and the claim passes the base itself.
    void start_base();
    // Starts the watch and the read of the directory on a thread of its own, and the pass
    // through the base unless begun; returns at once. The read begins a moment later, unless
    // asked for sooner.
    void start();
    // Waits until what was begun is done (the read of the directory begun at once).
    void wait();
    // Cuts short what is still under way and waits for it to stop: called before any program
    // is started. What the pass through the base read stays of use; a directory half read
    // does not.
    void stop();
    // At the claim of `name`: the pass through the base is cut short where it is (the claim
    // reads the rest); the read of the directory is waited for, or cut short and let go where
    // it has not begun or looking up the spellings of `name` costs less than the rest of it.
    void finish(const std::string& name);

    // Whether a message of the base names `name` (letter case aside): as base_names_file()
    // answers now. False when the survey cannot say; nothing is said then.
    bool base_names(const std::string& name, bool& named);
    // Whether a directory entry has the name `name` in any letter case. False when the survey
    // cannot say (also when the listing may hold the name: only hashes are kept).
    bool file_present(const std::string& name, bool& present);

  private:
    void survey_base();
    void survey_directory();
    // Sets `flag` and wakes the read of the directory if it is still waiting to begin.
    void wake_listing(std::atomic<bool>& flag);

    platform::DirectoryWatch* watch_;
    std::atomic<bool> stop_base_{false};
    std::atomic<bool> stop_listing_{false};
    std::atomic<bool> listing_done_{false};
    std::atomic<bool> hurry_{false};  // the read of the directory is to begin now
    bool listing_begun_ = false;      // under listing_mutex_: past the wait, not stopped
    std::mutex listing_mutex_;
    std::condition_variable listing_wake_;
    bool listing_let_go_ = false;  // cut short at the claim, not waited for: of no use
    bool base_begun_ = false;
    bool directory_begun_ = false;
    bool watching_ = false;
    bool listed_ = false;
    std::vector<uint64_t> listing_;  // platform::folded_hash() of the directory's names, sorted
    msgbase::NamesSnapshot base_;
    // Last: waited for before the rest goes.
    platform::Background base_pass_;
    platform::Background directory_read_;
};

}  // namespace parcelon
