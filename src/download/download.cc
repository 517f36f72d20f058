#include "download/download.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "download/showmsg.h"
#include "msgbase/msgbase.h"
#include "msgbase/sequential_reader.h"
#include "platform/files/files.h"
#include "platform/files/regular_file.h"
#include "support/text.h"
#include "support/user_name.h"
#include "terminal/terminal.h"

namespace parcelon {

namespace {

void no_base(Door& door) {
    TCOLOR(door, 10, 0);
    print(door, std::string(20, ' ') + "No Files Waiting for you. Try again soon !");
    TCOLOR(door, 12, 0);
    print(door, "");
    pause_with(door, std::string(26, ' ') + std::string(kContinuePrompt));
    print(door, "");
}

// Runs the scan over the open data file, one pass through its headers in index order. False
// when a message ended it early.
bool scan(Door& door, platform::BinaryFile& data, const std::vector<int64_t>& positions,
          int16_t& found) {
    const std::string user = support::upper_case(support::normal_name(door.SESSION.USERNAME));
    msgbase::SequentialReader reader(data);
    for (int64_t position : positions) {
        std::string_view bytes;
        if (position < 1 || reader.header_bytes(position, bytes) != msgbase::kOk) {
            continue;  // a damaged entry or header is passed over
        }
        if (!support::is_stored_name(
                msgbase::MSGHEADER::stored_field(bytes, &msgbase::MSGHEADER::TONAME), user)) {
            continue;
        }
        msgbase::MSGHEADER header = msgbase::MSGHEADER::unpack(bytes);
        if (SHOWMSG(door, data, position, header, found) == ScanStep::kLeave) {
            return false;
        }
        // The caller took their time over it; other nodes may have changed headers since.
        reader.forget();
    }
    return true;
}

}  // namespace

void DOWNLOAD(Door& door) {
    BANNER(door);
    const msgbase::FileSet base = msgbase::live_set();
    // Only a data file that is not there at all means no base; one that is there but cannot be
    // used (a directory in its place, no permission) is told, not taken for an empty base.
    int result = platform::check_regular_file(base.dat);
    if (result == ENOENT) {
        no_base(door);
        return;
    }
    TCOLOR(door, 13, 0);
    print(door, "Scanning DataBase, please wait ...");
    int16_t found = 0;
    print(door, "");

    // Index and data file are taken under the shared lock, so both belong to the same base
    // even when a purge is replacing it; the scan itself runs without the lock.
    std::vector<int64_t> positions;
    platform::BinaryFile data;
    if (result == msgbase::kOk) {
        platform::FileLock lock;
        result = msgbase::lock_base(lock, platform::FileLock::Mode::kShared);
        if (result == msgbase::kOk) {
            result = msgbase::READINDEX(base.ndx, positions);
        }
        if (result == msgbase::kOk) {
            result = data.open(base.dat, false);
        }
    }
    if (result == msgbase::kOk && !scan(door, data, positions, found)) {
        return;  // the data file is closed on the way out
    }
    if (result != msgbase::kOk) {
        log_event(door, "base-error",
                  {{"during", "scan"}, {"error", msgbase::describe_error(result)}});
        TCOLOR(door, 12, 0);
        print(door, msgbase::describe_error(result));
    } else if (found == 0) {
        TCOLOR(door, 2, 0);
        print(door, "No Files Waiting for you. Try again soon !");
    }
    TCOLOR(door, 12, 0);
    TBLANK(door, 1);
    pause_with(door, kContinuePrompt);
}

}  // namespace parcelon
