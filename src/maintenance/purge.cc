#include "maintenance/purge.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/kill_date.h"
#include "maintenance/purge_listing.h"
#include "maintenance/purge_notices.h"
#include "msgbase/dropped_files.h"
#include "msgbase/index_entries.h"
#include "msgbase/msgbase.h"
#include "msgbase/sequential_reader.h"
#include "msgbase/set_writer.h"
#include "msgbase/upload_claims.h"
#include "platform/clock/lock_naps.h"
#include "platform/files/files.h"
#include "support/board_file.h"
#include "support/fexist.h"
#include "support/shown_text.h"
#include "support/text.h"
#include "terminal/terminal.h"

namespace parcelon {

namespace {

using maintenance::DayNumbers;
using maintenance::stays;

// What a purge did, for the log and for a sysop who was not watching (a nightly run).
struct Tally {
    int kept = 0;
    int dropped = 0;
    int files_deleted = 0;
    int names_refused = 0;
    int errors = 0;
    std::vector<std::string> lines;  // every line the purge told besides its fixed texts
};

// Prints a line of the purge's own and keeps it for the report.
void tell(Screens to, Tally& tally, const std::string& line) {
    print(to, line);
    tally.lines.push_back(line);
}

const char* const kWaiting = "Waiting for another node to finish with the message base ...";

// Removes every rebuild file an interrupted purge left behind before its commit (in any letter
// case), so the rebuild starts from nothing; with `spare_exact`, the files under exactly the
// rebuild set's names stay (this purge's own, written since). Returns 0 or the first errno value.
int remove_leftovers(platform::DirectoryNames& listing, bool spare_exact = false) {
    const msgbase::FileSet rebuild = msgbase::rebuild_set();
    for (const std::string& name :
         {rebuild.dat, rebuild.ndx, rebuild.cnt, std::string(msgbase::kJournalDraft)}) {
        for (const std::string& entry : listing.spellings(name)) {
            if (spare_exact && entry == name) {
                continue;
            }
            const int result = platform::remove_file(platform::exact_name(entry));
            if (result != 0 && result != ENOENT) {
                return result;
            }
            listing.forget(entry);
        }
    }
    return 0;
}

// Removes the rebuild files under exactly their names that an interrupted purge left, before
// a rebuild creates them anew; other spellings go once the directory is read. Returns 0 or the
// first errno value.
int remove_exact_leftovers() {
    const msgbase::FileSet rebuild = msgbase::rebuild_set();
    for (const std::string& name :
         {rebuild.dat, rebuild.ndx, rebuild.cnt, std::string(msgbase::kJournalDraft)}) {
        const int result = platform::remove_file(platform::exact_name(name));
        if (result != 0 && result != ENOENT) {
            return result;
        }
    }
    return 0;
}

// Removes the rebuild files this purge made; it made them under exactly the set's names, once
// every other spelling was gone.
void discard_rebuild() {
    const msgbase::FileSet rebuild = msgbase::rebuild_set();
    for (const std::string& name :
         {rebuild.dat, rebuild.ndx, rebuild.cnt, std::string(msgbase::kJournalDraft)}) {
        platform::remove_file(platform::exact_name(name));
    }
}

// Copies the messages that stay into the rebuild set and collects the files of the messages
// that go and of those that stay. Returns 0, or the code of the append that failed; sets
// `stopped` and returns when the door is asked to end.
int rebuild(Screens to, platform::Clock& clock, const platform::Waiter& waiter,
            msgbase::SetWriter& writer, const platform::BinaryFile& data,
            msgbase::IndexEntries& index, Tally& tally, msgbase::DroppedFiles& dropped,
            msgbase::KeptNames& kept_files, bool& stopped) {
    msgbase::SequentialReader reader(data);
    DayNumbers days;
    index.restart();
    int64_t position = 0;
    for (size_t entry = 0; index.next_position(position); ++entry) {
        if (waiter.termination_requested()) {
            stopped = true;
            return msgbase::kOk;
        }
        auto skip_damaged = [&to, &tally, entry] {
            tell(to, tally,
                 "Skipped damaged message " + std::to_string(entry + 1) + " of the index.");
            ++tally.errors;
        };
        std::string_view header;
        if (position < 1 || reader.header_bytes(position, header) != msgbase::kOk) {
            skip_damaged();
            continue;
        }
        using Header = msgbase::MSGHEADER;
        const std::string name(Header::stored_file_name(header));
        if (stays(clock, days, Header::stored_field(header, &Header::STATUS),
                  Header::stored_field(header, &Header::KILLDATE))) {
            // Copied as it is stored, but for its new number.
            std::string_view record;
            if (reader.record_bytes(position, record) != msgbase::kOk) {
                skip_damaged();
                continue;
            }
            int64_t new_position = 0;
            const int result = writer.append_stored(record, new_position);
            if (result != msgbase::kOk) {
                return result;
            }
            ++tally.kept;
            kept_files.add(name);
            continue;
        }
        ++tally.dropped;
        if (name.empty()) {
            continue;  // no file rides on it
        }
        if (!support::is_board_file_name(name)) {
            tell(to, tally,
                 "Not deleted: \"" + support::shown_text(name) + "\" is not a board file name.");
            ++tally.names_refused;
            continue;
        }
        dropped.add(name);
    }
    if (index.error() != 0) {
        return index.error();
    }
    dropped.seal();
    return writer.finish();
}

// How the locked part of a purge ended.
enum class Outcome {
    kNoIndex,      // no index file: nothing done
    kNoData,       // an index without messages: the empty data file was removed
    kUnchanged,    // stopped before the replacement; the base is as it was
    kStopped,      // the door was asked to end before the commit; the base is as it was
    kNotReplaced,  // committed, but the replacement of the live set failed part way
    kReplaced,     // replaced; the dropped messages' files are still to be deleted
    kUpdated,
};

// Ends the claims of uploads that a crash cut off (a node that went down or was killed):
// the file such an upload had taken in rides on no message and would keep its name from
// every later upload. `named` holds the files of the messages that stay, in upper case and
// sorted.
void end_dead_uploads(Screens to, Tally& tally, platform::DirectoryNames& listing,
                      const std::vector<std::string>& named) {
    const msgbase::DeadClaims dead = msgbase::end_dead_claims(listing, named);
    for (const std::string& name : dead.removed) {
        tell(to, tally, "Deleted " + name + ", left by an upload that never ended.");
        ++tally.files_deleted;
    }
    for (const std::string& name : dead.unknown) {
        tell(to, tally, "Not deleted: " + name + " is on no message; its upload never ended.");
    }
}

// What the part under the lock keeps for its end and leaves for the deletion of the dropped
// messages' files.
struct Replaced {
    msgbase::DroppedFiles dropped;
    platform::DirectoryNames listing;  // rebuild files, claims and the files claims name
    bool listed_at_start = false;      // `listing` is what the run read at its start
    platform::FileLock deleting;       // the journal's lock
};

// Whatever a crash left is put right first: a purge it cut off after its commit is finished,
// a torn append mended. Then the base must be one the purge can replace. Returns 0 or the code
// of what stands in the way.
int recover_first(Screens to, Tally& tally) {
    msgbase::Recovery recovery;
    int result = msgbase::recover_base(recovery);
    if (result != msgbase::kOk) {
        return result;
    }
    const std::string mended = msgbase::describe_recovery(recovery);
    if (!mended.empty()) {
        tell(to, tally, mended);
    }
    for (const std::string& note : recovery.notes) {
        tell(to, tally, note);
    }
    // A journal still in place belongs to a purge on another node that is deleting its files.
    if (support::FEXIST(platform::exact_name(msgbase::kJournalName))) {
        return msgbase::kBusy;
    }
    // A directory in place of a live file is a broken base, not a missing one, and could not
    // be replaced by its rebuilt file.
    return msgbase::check_file_set(msgbase::live_set());
}

// What of the directory a purge that rebuilds nothing looks at: rebuild files left behind and
// the claims of uploads.
bool bookkeeping_file(std::string_view name) {
    constexpr std::string_view kRebuildStem = "TEMP.";
    return (name.size() >= kRebuildStem.size() &&
            platform::equal_ignoring_case(name.substr(0, kRebuildStem.size()), kRebuildStem)) ||
           name.starts_with(msgbase::claim_file_name(""));
}

// A base that is already as a rebuild would write it (nothing to drop, numbered from 1) is left
// as it is: a nightly run on a quiet board rewrites nothing. What crashes and uploads left is
// still cleared.
Outcome keep_as_it_is(Screens to, Replaced& replaced, int& result, Tally& tally, int messages) {
    // A listing read at the run's start, before the lock, lacks what came since: rebuild files a
    // purge on another node left under exactly their names (the door writes them under no
    // other) go by those names, and a claim made since is an upload that runs, or one that died
    // a moment ago and is ended by the next purge.
    result = replaced.listed_at_start ? remove_exact_leftovers()
                                      : replaced.listing.read(bookkeeping_file);
    if (result == 0) {
        result = remove_leftovers(replaced.listing);
    }
    if (result != 0) {
        return Outcome::kUnchanged;
    }
    std::vector<std::string> named;
    const std::vector<std::string> claims =
        replaced.listing.starting_with(msgbase::claim_file_name(""));
    if (!claims.empty()) {
        // Claims to look into: their files are looked up in the directory and in the base.
        const std::vector<std::string> claimed = maintenance::claimed_files(claims);
        msgbase::DroppedFiles none;
        result = maintenance::list_for_purge(none, replaced.listing, claimed, bookkeeping_file);
        if (result == 0) {
            result = msgbase::names_in_base(claimed, named);
        }
        if (result != msgbase::kOk) {
            return Outcome::kUnchanged;
        }
    }
    end_dead_uploads(to, tally, replaced.listing, named);
    tally.kept = messages;
    return Outcome::kUpdated;
}

// Lists the rebuild files, the claims of uploads and the files those claims name: what a purge
// that has no base to rebuild looks into.
int list_claims(platform::DirectoryNames& listing) {
    int result = listing.read(bookkeeping_file);
    const std::vector<std::string> claims = listing.starting_with(msgbase::claim_file_name(""));
    if (result == 0 && !claims.empty()) {
        msgbase::DroppedFiles none;
        result = maintenance::list_for_purge(none, listing, maintenance::claimed_files(claims),
                                             bookkeeping_file);
    }
    return result;
}

// The listing the end of dead uploads works from, and what the directory holds of the dropped
// files; the leftovers of an interrupted rebuild in other letter cases go. A claim's file is
// looked up too, in a second read, when there are claims (an upload that died, or one running
// now). None of these names can come or go while the lock is held and their messages are in
// the base.
int list_and_clear(Replaced& replaced) {
    int result =
        maintenance::list_for_purge(replaced.dropped, replaced.listing, {}, bookkeeping_file);
    const std::vector<std::string> claims =
        replaced.listing.starting_with(msgbase::claim_file_name(""));
    if (result == 0 && !claims.empty()) {
        result = maintenance::list_for_purge(replaced.dropped, replaced.listing,
                                             maintenance::claimed_files(claims), bookkeeping_file);
    }
    return result == 0 ? remove_leftovers(replaced.listing, true) : result;
}

// Rebuilds the base into the rebuild set and replaces the live set with it.
Outcome rebuild_and_replace(Screens to, platform::Clock& clock, const platform::Waiter& waiter,
                            const platform::FileLock& lock, Replaced& replaced, int& result,
                            Tally& tally, platform::BinaryFile& data,
                            msgbase::IndexEntries& index) {
    // A rebuild must not append to what an interrupted one left.
    result = remove_exact_leftovers();
    if (result != 0) {
        return Outcome::kUnchanged;
    }
    // The files of the dropped messages are deleted only once the rebuilt base is in place, so
    // a purge that fails part way leaves base and files as they were.
    msgbase::SetWriter writer(msgbase::rebuild_set(), lock);
    bool stopped = false;
    msgbase::KeptNames kept_files;
    // Room for a record per message, at most as many as headers fit below the positions' limit
    // whatever a damaged index claims; the memory is taken only as records come.
    replaced.dropped.reserve(std::min<size_t>(
        index.count(), static_cast<size_t>(msgbase::kPositionLimit) / msgbase::kBlockSize));
    result = rebuild(to, clock, waiter, writer, data, index, tally, replaced.dropped, kept_files,
                     stopped);
    data.close();
    std::vector<std::string> named;  // dropped or claimed files that kept messages name
    if (result == msgbase::kOk && !stopped) {
        result = list_and_clear(replaced);
    }
    if (result == msgbase::kOk && !stopped) {
        result = maintenance::find_kept_names(
            replaced.dropped,
            maintenance::claimed_files(
                replaced.listing.starting_with(msgbase::claim_file_name(""))),
            kept_files, named);
    }
    if (result != msgbase::kOk || stopped) {
        discard_rebuild();
        return stopped ? Outcome::kStopped : Outcome::kUnchanged;
    }
    std::vector<std::string> notes;
    result = msgbase::replace_with_rebuild(writer.messages(), replaced.dropped, replaced.deleting,
                                           notes);
    tally.errors += static_cast<int>(notes.size());
    for (const std::string& note : notes) {
        tell(to, tally, note);
    }
    if (result != msgbase::kOk) {
        if (support::FEXIST(platform::exact_name(msgbase::kJournalName))) {
            return Outcome::kNotReplaced;
        }
        discard_rebuild();
        return Outcome::kUnchanged;
    }
    end_dead_uploads(to, tally, replaced.listing, named);
    return Outcome::kReplaced;
}

// The purge proper, from reading the index to the replacement of the live set, all under the
// exclusive base lock so that no posting or status rewrite of another session comes in
// between. `result` receives the code of a failure.
Outcome purge_base(Screens to, platform::Clock& clock, const platform::Waiter& waiter,
                   const platform::FileLock& lock, Replaced& replaced, int& result, Tally& tally) {
    result = recover_first(to, tally);
    if (result != msgbase::kOk) {
        return Outcome::kUnchanged;
    }
    const msgbase::FileSet live = msgbase::live_set();
    if (!support::FEXIST(live.ndx)) {
        if (list_claims(replaced.listing) == 0) {
            end_dead_uploads(to, tally, replaced.listing, {});
        }
        return Outcome::kNoIndex;
    }
    msgbase::IndexEntries index;
    result = index.open(live.ndx);
    platform::BinaryFile data;
    if (result == msgbase::kOk) {
        result = data.open(live.dat, true);
    }
    int64_t length = 0;
    if (result == 0) {
        result = data.size(length);
    }
    if (result != 0) {
        return Outcome::kUnchanged;
    }
    if (length == 0) {
        data.close();
        platform::remove_file(live.dat);
        if (list_claims(replaced.listing) == 0) {
            end_dead_uploads(to, tally, replaced.listing, {});
        }
        return Outcome::kNoData;
    }
    DayNumbers days;
    const bool as_rebuilt = msgbase::is_as_rebuilt(data, index, [&](std::string_view header) {
        return stays(clock, days,
                     msgbase::MSGHEADER::stored_field(header, &msgbase::MSGHEADER::STATUS),
                     msgbase::MSGHEADER::stored_field(header, &msgbase::MSGHEADER::KILLDATE));
    });
    if (as_rebuilt) {
        return keep_as_it_is(to, replaced, result, tally, static_cast<int>(index.count()));
    }
    return rebuild_and_replace(to, clock, waiter, lock, replaced, result, tally, data, index);
}

// Waits for the base lock on the platform's clock, trying again after naps of a few
// milliseconds, so that a termination request while another node holds it is acted on at once.
// Sets `stopped` when one came.
int take_lock(Screens to, platform::Clock& clock, const platform::Waiter& waiter,
              platform::FileLock& lock, std::chrono::milliseconds patience, bool& stopped) {
    const int64_t deadline = clock.steady_ms() + patience.count();
    platform::LockNaps naps;
    for (bool told = false;; told = true) {
        const int result = msgbase::lock_base(lock, platform::FileLock::Mode::kExclusive,
                                              std::chrono::milliseconds(0));
        if (result != msgbase::kBusy) {
            return result;
        }
        if (!told) {
            print(to, kWaiting);
        }
        if (waiter.termination_requested()) {
            stopped = true;
            return result;
        }
        const int64_t left = deadline - clock.steady_ms();
        if (left <= 0) {
            return result;
        }
        clock.nap_ms(static_cast<int>(std::min<int64_t>(naps.next(), left)));
    }
}

// The line that ends the purge's screen.
std::string outcome_line(Outcome outcome, int result) {
    switch (outcome) {
        case Outcome::kNoIndex:
            return "Warning: No File Database Found.";
        case Outcome::kNoData:
            return "Warning: No Message Database Found.";
        case Outcome::kUnchanged:
            return msgbase::describe_error(result) + " The base is unchanged.";
        case Outcome::kStopped:
            return "Update stopped on request. The base is unchanged.";
        case Outcome::kNotReplaced:
            return msgbase::describe_error(result) + " The update is finished at the next start.";
        case Outcome::kReplaced:
        case Outcome::kUpdated:
            break;
    }
    return "Message Base Updated !";
}

// The counts of a purge, the last line of its report.
std::string counts_line(const Tally& tally, int errors) {
    return std::to_string(tally.kept) + " message(s) kept, " + std::to_string(tally.dropped) +
           " dropped, " + std::to_string(tally.files_deleted) + " file(s) deleted, " +
           std::to_string(tally.names_refused) + " name(s) refused, " + std::to_string(errors) +
           " error(s).";
}

// The summary in the log, and on standard output for a run without a terminal (a nightly
// event mails what it prints). Gives the line of counts, which a sysop at a terminal sees on
// the screen.
std::string summarize(SessionLog log, platform::Console& console, Outcome outcome, int result,
                      const Tally& tally) {
    static const char* const kWords[] = {"no-index",     "no-data",  "unchanged", "stopped",
                                         "not-replaced", "replaced", "updated"};
    const bool failed = outcome == Outcome::kUnchanged || outcome == Outcome::kNotReplaced;
    if (failed) {
        log_event(log, "base-error",
                  {{"during", "purge"}, {"error", msgbase::describe_error(result)}});
    }
    const int errors = tally.errors + (failed ? 1 : 0);
    log_event(log, "purge",
              {{"result", kWords[static_cast<int>(outcome)]},
               {"kept", std::to_string(tally.kept)},
               {"dropped", std::to_string(tally.dropped)},
               {"files-deleted", std::to_string(tally.files_deleted)},
               {"names-refused", std::to_string(tally.names_refused)},
               {"errors", std::to_string(errors)}});
    for (const std::string& line : tally.lines) {
        console.report(line);
    }
    console.report(outcome_line(outcome, result));
    const std::string counts = counts_line(tally, errors);
    console.report(counts);
    return counts;
}

// A line of the report in rows of the window: a line wider than a row is broken after its last
// comma that fits (or at its last blank), so that no word is cut at the window's edge.
void print_in_rows(Screens to, std::string_view line) {
    while (line.size() > kLineWidth) {
        const std::string_view row = line.substr(0, kLineWidth + 1);
        size_t cut = row.rfind(", ");
        size_t kept = cut + 1;  // the comma stays on its row
        if (cut == std::string_view::npos || cut == 0) {
            cut = row.rfind(' ');
            kept = cut;
        }
        if (cut == std::string_view::npos || cut == 0) {
            break;
        }
        print(to, line.substr(0, kept));
        const size_t next = line.find_first_not_of(' ', cut + 1);
        line = next == std::string_view::npos ? std::string_view() : line.substr(next);
    }
    print(to, line);
}

}  // namespace

bool purge_looks_at(std::string_view name) {
    return bookkeeping_file(name);
}

void PURGE(Door& door, std::chrono::milliseconds patience,
           const platform::DirectoryNames* listed_at_start) {
    // Not a menu: the window is cleared and titled without the main menu's heading.
    title_block(door);
    TBLANK(door, 2);
    print(door, std::string(10, ' ') + "Deleting All Messages/Files with Received/Delete Flag.");
    print(door,
          std::string(10, ' ') + "Files Recieved but NOT Downloaded By user will NOT be deleted.");
    print(door, std::string(78, '='));

    // The lock is held only while the base is read, rebuilt and replaced: the other nodes have
    // it back before the dropped messages' files are deleted, and before any pause, so the
    // sysop's Enter never holds them up.
    int result = 0;
    Outcome outcome = Outcome::kUnchanged;
    Tally tally;
    Replaced replaced;
    if (listed_at_start != nullptr) {
        replaced.listing = *listed_at_start;
        replaced.listed_at_start = true;
    }
    {
        platform::FileLock lock;
        bool stopped = false;
        result = take_lock(door, door.sys.clock, door.sys.waiter, lock, patience, stopped);
        if (stopped) {
            outcome = Outcome::kStopped;
        } else if (result == msgbase::kOk) {
            outcome =
                purge_base(door, door.sys.clock, door.sys.waiter, lock, replaced, result, tally);
        }
    }
    if (outcome == Outcome::kReplaced) {
        // Asked to end meanwhile or not, the replacement is finished: the journal names these
        // files, and a run that left them would leave them to the next start.
        std::vector<std::string> notes;
        int deleted = 0;
        result = msgbase::delete_dropped_files(replaced.deleting, notes, &deleted);
        tally.files_deleted += deleted;
        tally.errors += static_cast<int>(notes.size());
        for (const std::string& note : notes) {
            tell(door, tally, note);
        }
        outcome = result == msgbase::kOk ? Outcome::kUpdated : Outcome::kNotReplaced;
    }
    // A step of its own, with the base back in the other nodes' hands. The notices are kept
    // under the base's lock: when another node held it through the whole patience, they wait
    // for the next run rather than for a second patience.
    if (outcome != Outcome::kStopped && result != msgbase::kBusy) {
        const NoticePurge notices = purge_old_notices(door, door.settings.notice_days);
        if (const std::string line = describe_notice_purge(notices); !line.empty()) {
            tell(door, tally, line);
        }
        tally.errors += notices.result != msgbase::kOk ? 1 : 0;
    }
    const std::string counts = summarize(door, door.sys.console, outcome, result, tally);

    const std::string last = outcome_line(outcome, result);
    if (outcome == Outcome::kStopped) {
        print_in_rows(door, last);
        end_session(door);
    }
    if (outcome == Outcome::kNoData) {
        print(door, "");
        print_in_rows(door, last);
        wait_seconds(door, 3);
        return;
    }
    // A sysop at the terminal sees the counts too, above the line that ends the purge.
    if (outcome == Outcome::kUpdated || outcome == Outcome::kNotReplaced) {
        print_in_rows(door, counts);
    }
    print_in_rows(door, outcome == Outcome::kUpdated ? std::string(28, ' ') + last : last);
    pause_with(door, kContinuePrompt);
    print(door, "");
}

}  // namespace parcelon
