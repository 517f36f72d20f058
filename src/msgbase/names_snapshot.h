// Which files the live base's messages name, read in one pass that nobody waits for (while a
// caller fills in the upload form) and brought up to date later from the entries appended
// since: the answer at the end of the form then costs a look at what changed, not a pass
// through the whole base.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/header_pass.h"

namespace parcelon::msgbase {

class NamesSnapshot {
  public:
    // Reads the live base: its index and data file under the shared lock, then, with the lock
    // let go, the FILENAME of every header. A base that could not be read, one with a damaged
    // entry, or one whose last message runs past the end of its data (a crash left it, and
    // mending will drop it) gives no usable snapshot. The data file stays open, so its inode
    // cannot be given to another file while the snapshot lives. `stop`, read from another
    // thread, ends the pass early: what it read up to there stays of use, and the rest is read
    // when the question is asked.
    void take(const std::atomic<bool>* stop = nullptr);
    // What base_names_file() answers now for `name`, from the snapshot and the entries it did
    // not read (appended since, or left when the pass was stopped), which are read now.
    // False, with nothing said, when it cannot be answered that way: no usable snapshot,
    // the lock or the files could not be had, a base now where there was none, the data file
    // replaced since (a purge), the index changed otherwise than by appending entries, the data
    // shorter than what was read, or a name read that may be this one (the snapshot keeps only
    // hashes of the names: the whole base is passed for an answer then).
    bool names_file(const std::string& name, bool& named);

  private:
    LiveBase base_;
    std::vector<uint64_t> names_;  // folded_hash() of each FILENAME read, trailing blanks cut
    size_t passed_ = 0;            // the entries whose headers were read
    int64_t read_to_ = 0;          // the data file's length must stay at least this
    bool usable_ = false;
    // Room for the index as the question reads it again, its pages touched by the pass: memory
    // the system has yet to hand over costs the question more than reading the index itself.
    std::string index_room_;
};

}  // namespace parcelon::msgbase
