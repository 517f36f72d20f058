// The sysop's settings for parcels: addressees, notices, the limits of an upload and the check
// of what arrives. Read from the environment; a value that is not a whole number of digits
// leaves the default.
#pragma once

#include <cstdint>
#include <string>

namespace parcelon::support {

struct ParcelSettings {
    // Days the sender's notices (collected, killed) are kept before UPDATE drops them.
    int notice_days = 30;
    // Names the form's To may hold, separated by commas (at least 1).
    int max_addressees = 5;
    // The most an upload may bring, in KB; 0: no limit.
    int64_t max_upload_kb = 0;
    // What one sender may have waiting (the files of their live messages), in KB; 0: no limit.
    int64_t quota_kb = 0;
    // Free space the door's file system must keep, in KB; 0: none.
    int64_t min_free_kb = 1024;
    // The program run on each arrived file before its message is posted; "": none.
    std::string upload_check;
};

// PARCELON_NOTICE_DAYS, PARCELON_MAX_ADDRESSEES, PARCELON_MAX_UPLOAD_KB, PARCELON_QUOTA_KB,
// PARCELON_MIN_FREE_KB and PARCELON_UPLOAD_CHECK as they stand now.
ParcelSettings parcel_settings();

}  // namespace parcelon::support
