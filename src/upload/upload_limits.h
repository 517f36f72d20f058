// The limits of an upload: the room the door's file system must keep, what one sender may have
// waiting, and the size of one file. Each refusal is a line for the caller and one in the log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "context/door.h"
#include "platform/process/relay.h"

namespace parcelon {

// Before the transfer, once the form is filled in: refuses the upload when the file system has
// less free space than the setting keeps, or when the sender's waiting files already take their
// quota. Otherwise says the size limit, if there is one, and sets `limit_kb` to the most the
// file may have (the smaller of the size limit and what is left of the quota; 0: no limit).
// True when the upload may go on.
bool check_room(Door& door, const std::string& file, int64_t& limit_kb);

// After the intake: false, with the caller told and the log written, when the file that arrived
// is larger than `limit_kb` (0: no limit). The upload then removes it and posts nothing.
bool check_size(Door& door, const std::string& file, int64_t limit_kb);

// The checks the relay consults while the file comes in: the transfer is stopped once more than
// `limit_kb` (0: no limit) has come from the caller, with room for what a protocol's framing
// adds (a sixteenth and 4 KB; the file that arrived is measured exactly afterwards), and once
// the free space of the door's file system falls below the setting (looked at once a second
// and after every 256 KB).
std::vector<platform::StopCheck> transfer_limits(const Settings& settings, int64_t limit_kb);

// After a transfer that one of those checks stopped (`stop_reason` is the relay's): tells the
// caller and writes the log; true then. False for any other end of a transfer.
bool told_transfer_limit(Door& door, const std::string& file, const std::string& stop_reason,
                         int64_t limit_kb);

// The caller's line for a file over the limit.
std::string too_large_warning(int64_t limit_kb);

}  // namespace parcelon
