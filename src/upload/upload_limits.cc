/*
 * Applies an upload's limits before, during and after the transfer, around one figure in KB where
 * 0 means no limit. check_room looks at the disk and the quota and works out that figure.
 * transfer_limits turns it into checks that stop a running transfer with a reason string, which
 * told_transfer_limit later matches against the same constants. check_size measures what arrived,
 * so the later steps need the figure check_room set.
 */
#include "upload/upload_limits.h"

#include <memory>

#include "msgbase/msgbase.h"
#include "platform/files/files.h"
#include "platform/files/free_space.h"
#include "terminal/terminal.h"
#include "upload/refusal.h"
#include "upload/sender_usage.h"

namespace parcelon {

namespace {

constexpr int64_t kKb = 1024;

// KB for the caller, a part of a KB counting as one.
int64_t whole_kb(int64_t bytes) {
    // Adding 1,023 before the division rounds up: 1,024 bytes give 1 and 1,025 give 2.
    return (bytes + kKb - 1) / kKb;
}

bool enough_space(Door& door, const std::string& file) {
    const Settings& settings = door.settings;
    if (settings.min_free_kb <= 0) {
        return true;
    }
    int64_t free_kb = 0;
    const int result = platform::free_space_kb(".", free_kb);
    // Free space that cannot be read refuses the upload just as too little of it does.
    if (result == 0 && free_kb >= settings.min_free_kb) {
        return true;
    }
    log_refused(door, file,
                result != 0 ? "free space unknown: " + msgbase::describe_error(result)
                            : "free space " + std::to_string(free_kb) + " KB, below " +
                                  std::to_string(settings.min_free_kb) + " KB");
    refuse(door, "Warning: The board is short of disk space. No file can be taken now.");
    return false;
}

// The KB left of the sender's quota (-1: no quota), or false when nothing is left.
bool within_quota(Door& door, const std::string& file, int64_t& left_kb) {
    const Settings& settings = door.settings;
    left_kb = -1;
    if (settings.quota_kb <= 0) {
        return true;
    }
    int64_t used = 0;
    const int result = sender_usage(door.SESSION.USERNAME, used);
    if (result != msgbase::kOk) {
        log_refused(door, file, msgbase::describe_error(result));
        refuse(door, msgbase::describe_error(result));
        return false;
    }
    const int64_t used_kb = whole_kb(used);
    // The usage was rounded up, so with a quota of 100 KB, 101,900 waiting bytes count as 100 and
    // are refused, while 61,441 count as 61 and leave 39. With a quota set, a true result thus
    // leaves at least 1 KB.
    if (used_kb < settings.quota_kb) {
        left_kb = settings.quota_kb - used_kb;
        return true;
    }
    log_refused(door, file,
                "quota: " + std::to_string(used_kb) + " KB of " +
                    std::to_string(settings.quota_kb) + " KB in use");
    refuse(door, "Warning: Your waiting files take " + std::to_string(used_kb) + " KB of the " +
                     std::to_string(settings.quota_kb) + " KB you may have waiting.");
    return false;
}

constexpr const char* kTooLarge = "too-large";
constexpr const char* kDiskShort = "disk-short";
constexpr uint64_t kFreeSpaceBytes = 256 * 1024;
constexpr int64_t kFreeSpaceMs = 1000;

// The free space, looked at again once enough time has passed or enough has come in.
platform::StopCheck free_space_check(int64_t min_free_kb) {
    struct Last {
        // One interval below zero, so the very first call, even at 0 ms, already looks at the
        // disk.
        int64_t ms = -kFreeSpaceMs;
        uint64_t bytes = 0;
    };
    // Shared, so that copies of the returned check go on using the same marks instead of each
    // keeping its own.
    auto last = std::make_shared<Last>();
    return [min_free_kb, last](const platform::RelayCounts& counts) -> std::string {
        if (counts.elapsed_ms - last->ms < kFreeSpaceMs &&
            counts.from_caller - last->bytes < kFreeSpaceBytes) {
            return "";
        }
        // Both marks move together: a look brought on by 256 KB of data also starts the second
        // anew.
        last->ms = counts.elapsed_ms;
        last->bytes = counts.from_caller;
        int64_t free_kb = 0;
        // Unlike enough_space, a failed query does not stop the transfer; only a known shortage
        // does.
        return platform::free_space_kb(".", free_kb) == 0 && free_kb < min_free_kb ? kDiskShort
                                                                                    : "";
    };
}

}  // namespace

std::vector<platform::StopCheck> transfer_limits(const Settings& settings, int64_t limit_kb) {
    std::vector<platform::StopCheck> checks;
    if (limit_kb > 0) {
        const uint64_t most = static_cast<uint64_t>(limit_kb * kKb);
        // For a limit of 160 KB this is 10,240 + 4,096 bytes, so the transfer is stopped once more
        // than 178,176 bytes have come in.
        const uint64_t framing = most / 16 + 4 * kKb;
        checks.push_back([most, framing](const platform::RelayCounts& counts) -> std::string {
            return counts.from_caller > most + framing ? kTooLarge : "";
        });
    }
    if (settings.min_free_kb > 0) {
        checks.push_back(free_space_check(settings.min_free_kb));
    }
    return checks;
}

bool told_transfer_limit(Door& door, const std::string& file, const std::string& stop_reason,
                         int64_t limit_kb) {
    std::string line;
    if (stop_reason == kTooLarge) {
        log_refused(door, file, "too large: stopped in the transfer, limit " +
                                    std::to_string(limit_kb) + " KB");
        line = too_large_warning(limit_kb);
    } else if (stop_reason == kDiskShort) {
        log_refused(door, file, "free space below " + std::to_string(door.settings.min_free_kb) +
                                    " KB in the transfer");
        line = "Warning: The board ran short of disk space. The upload was stopped.";
    } else {
        return false;
    }
    TCOLOR(door, 12, 0);
    print(door, line);
    wait_seconds(door, 3);
    return true;
}

std::string too_large_warning(int64_t limit_kb) {
    return "Warning: The file is larger than this board takes (" + std::to_string(limit_kb) +
           " KB).";
}

bool check_room(Door& door, const std::string& file, int64_t& limit_kb) {
    limit_kb = 0;
    int64_t left_kb = -1;
    if (!enough_space(door, file) || !within_quota(door, file, left_kb)) {
        return false;
    }
    limit_kb = door.settings.max_upload_kb;
    // With 39 KB left, a size limit of 500 or of 0 (none) becomes 39, while one of 20 stays.
    // Without a quota left_kb is -1 and the setting stands.
    if (left_kb >= 0 && (limit_kb == 0 || left_kb < limit_kb)) {
        limit_kb = left_kb;
    }
    if (limit_kb > 0) {
        TCOLOR(door, 2, 0);
        print(door, "Files of up to " + std::to_string(limit_kb) + " KB are taken.");
    }
    return true;
}

bool check_size(Door& door, const std::string& file, int64_t limit_kb) {
    if (limit_kb <= 0) {
        return true;
    }
    platform::BinaryFile opened;
    int64_t size = 0;
    if (opened.open_read(file) != 0 || opened.size(size) != 0) {
        size = 0;
    }
    if (size <= limit_kb * kKb) {
        return true;
    }
    log_refused(door, file,
                "too large: " + std::to_string(size) + " bytes, limit " +
                    std::to_string(limit_kb) + " KB");
    TCOLOR(door, 12, 0);
    print(door, too_large_warning(limit_kb));
    wait_seconds(door, 3);
    return false;
}

}  // namespace parcelon
