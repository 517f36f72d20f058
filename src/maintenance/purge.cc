#include "maintenance/purge.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/julian.h"
#include "msgbase/msgbase.h"
#include "platform/files.h"
#include "support/board_file.h"
#include "support/fexist.h"
#include "support/shown_text.h"
#include "support/text.h"
#include "terminal/terminal.h"

namespace parcelon {

namespace {

const char* const kEnterPrompt = "Press < ENTER > to Continue.";
const char* const kWaiting = "Waiting for another node to finish with the message base ...";

// The Julian day number of a date text as a number.
int64_t day_number(std::string_view date) {
    const std::string text = maintenance::JULIAN(date);
    int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// A new or held message stays until its kill date; on that day, and for every other status,
// it goes.
bool stays(Door& door, const msgbase::MSGHEADER& header) {
    if (header.STATUS != "+" && header.STATUS != "*") {
        return false;
    }
    return day_number(door.sys.clock.date()) < day_number(header.KILLDATE);
}

// Ends a purge that changed nothing in the base: one line for the sysop, then the pause.
void give_up(Door& door, int code) {
    print(door, msgbase::describe_error(code) + " The base is unchanged.");
    pause_with(door, kEnterPrompt);
    print(door, "");
}

// Removes every rebuild file an interrupted purge left behind before its commit (in any letter
// case), so the rebuild starts from nothing. Returns 0 or the first errno value.
int remove_leftovers() {
    const msgbase::FileSet rebuild = msgbase::rebuild_set();
    for (const std::string& name :
         {rebuild.dat, rebuild.ndx, rebuild.cnt, std::string(msgbase::kJournalDraft)}) {
        int result = 0;
        while ((result = platform::remove_file(name)) == 0) {
        }
        if (result != ENOENT) {
            return result;
        }
    }
    return 0;
}

// Copies the messages that stay into the rebuild set and collects the files of the messages
// that go. Returns 0, or the code of the append that failed.
int rebuild(Door& door, const platform::FileLock& lock, const platform::BinaryFile& data,
            const std::vector<int64_t>& positions, int& kept, std::vector<std::string>& doomed) {
    const msgbase::FileSet set = msgbase::rebuild_set();
    std::set<std::string> kept_files;
    for (size_t entry = 0; entry < positions.size(); ++entry) {
        const int64_t position = positions[entry];
        const std::string damaged =
            "Skipped damaged message " + std::to_string(entry + 1) + " of the index.";
        msgbase::MSGHEADER header;
        if (position < 1 || msgbase::READHEADER(data, position, header) != msgbase::kOk) {
            print(door, damaged);
            continue;
        }
        if (stays(door, header)) {
            std::string text;
            if (msgbase::READTEXT(data, position, header, text) != msgbase::kOk) {
                print(door, damaged);
                continue;
            }
            int64_t new_position = 0;
            // Flushed once as a whole before the commit.
            const int result = msgbase::APPENDMSG(set, header, text, new_position, lock,
                                                  msgbase::Flush::kByCaller);
            if (result != msgbase::kOk) {
                return result;
            }
            ++kept;
            kept_files.insert(support::upper_case(support::trim_right(header.FILENAME)));
            continue;
        }
        const std::string name = support::trim_right(header.FILENAME);
        if (name.empty()) {
            continue;  // no file rides on it
        }
        if (!support::is_board_file_name(name)) {
            print(door, "Not deleted: \"" + support::shown_text(name) + "\" is not a board file name.");
            continue;
        }
        doomed.push_back(name);
    }
    // A base written before names were kept apart may have two messages naming one file; the
    // file stays while a kept message names it.
    std::erase_if(doomed, [&kept_files](const std::string& name) {
        return kept_files.count(support::upper_case(name)) != 0;
    });
    return msgbase::kOk;
}

// How the locked part of a purge ended.
enum class Outcome {
    kNoIndex,      // no index file: nothing done
    kNoData,       // an index without messages: the empty data file was removed
    kUnchanged,    // stopped before the replacement; the base is as it was
    kNotReplaced,  // committed, but the replacement of the live set failed part way
    kUpdated,
};

// The purge proper, from reading the index to deleting the dropped files, all under the
// exclusive base lock so that no posting or status rewrite of another session comes in
// between. `result` receives the code of a failure.
Outcome purge_base(Door& door, const platform::FileLock& lock, int& result) {
    // Whatever a crash left is put right first: a purge it cut off after its commit is
    // finished, a torn append mended.
    msgbase::Recovery recovery;
    result = msgbase::recover_base(recovery);
    if (result != msgbase::kOk) {
        return Outcome::kUnchanged;
    }
    const std::string mended = msgbase::describe_recovery(recovery);
    if (!mended.empty()) {
        print(door, mended);
    }
    for (const std::string& note : recovery.notes) {
        print(door, note);
    }

    const msgbase::FileSet live = msgbase::live_set();
    // A directory in place of a live file is a broken base, not a missing one, and could not
    // be replaced by its rebuilt file.
    result = msgbase::check_file_set(live);
    if (result != 0) {
        return Outcome::kUnchanged;
    }
    if (!support::FEXIST(live.ndx)) {
        return Outcome::kNoIndex;
    }

    std::vector<int64_t> positions;
    result = msgbase::READINDEX(live.ndx, positions);
    if (result != msgbase::kOk) {
        return Outcome::kUnchanged;
    }

    platform::BinaryFile data;
    result = data.open(live.dat, true);
    if (result != 0) {
        return Outcome::kUnchanged;
    }
    const int64_t length = data.size();
    if (length < 0) {
        result = errno;
        return Outcome::kUnchanged;
    }
    if (length == 0) {
        data.close();
        platform::remove_file(live.dat);
        return Outcome::kNoData;
    }

    // A rebuild must not append to what an interrupted one left.
    result = remove_leftovers();
    if (result != 0) {
        return Outcome::kUnchanged;
    }

    // The files of the dropped messages are deleted only once the rebuilt base is in place, so
    // a purge that fails part way leaves base and files as they were.
    std::vector<std::string> doomed;
    int kept = 0;
    result = rebuild(door, lock, data, positions, kept, doomed);
    data.close();
    if (result != msgbase::kOk) {
        remove_leftovers();
        return Outcome::kUnchanged;
    }

    std::vector<std::string> notes;
    result = msgbase::commit_rebuild(kept, doomed, notes);
    for (const std::string& note : notes) {
        print(door, note);
    }
    if (result != msgbase::kOk) {
        if (support::FEXIST(msgbase::kJournalName)) {
            return Outcome::kNotReplaced;
        }
        remove_leftovers();
        return Outcome::kUnchanged;
    }
    return Outcome::kUpdated;
}

}  // namespace

void PURGE(Door& door, std::chrono::milliseconds patience) {
    BANNER(door);
    TBLANK(door, 2);
    print(door, std::string(10, ' ') + "Deleting All Messages/Files with Received/Delete Flag.");
    print(door,
          std::string(10, ' ') + "Files Recieved but NOT Downloaded By user will NOT be deleted.");
    print(door, std::string(78, '='));

    // The lock is gone before any pause, so the sysop's Enter never holds up the other nodes.
    int result = 0;
    Outcome outcome = Outcome::kUnchanged;
    {
        platform::FileLock lock;
        result = msgbase::lock_base(lock, platform::FileLock::Mode::kExclusive, patience,
                                    [&door] { print(door, kWaiting); });
        if (result == msgbase::kOk) {
            outcome = purge_base(door, lock, result);
        }
    }

    switch (outcome) {
        case Outcome::kNoIndex:
            print(door, "Warning: No File Database Found.");
            pause_with(door, kEnterPrompt);
            print(door, "");
            return;
        case Outcome::kNoData:
            print(door, "");
            print(door, "Warning: No Message Database Found.");
            wait_seconds(door, 3);
            return;
        case Outcome::kUnchanged:
            give_up(door, result);
            return;
        case Outcome::kNotReplaced:
            print(door,
                  msgbase::describe_error(result) + " The update is finished at the next start.");
            pause_with(door, kEnterPrompt);
            print(door, "");
            return;
        case Outcome::kUpdated:
            print(door, std::string(28, ' ') + "Message Base Updated !");
            pause_with(door, kEnterPrompt);
            print(door, "");
            return;
    }
}

}  // namespace parcelon
