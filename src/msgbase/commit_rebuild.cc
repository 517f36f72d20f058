#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/files.h"
#include "support/board_file.h"
#include "support/fexist.h"

namespace parcelon::msgbase {

namespace {

// The journal: one line each, LF ended.
//   PARCELON REBUILD
//   KEPT <number of kept messages; 0 means the base is removed>
//   DELETE <board file name>        (one per dropped message that carries a file)
//   END
// A journal without its END line was never committed (it is renamed into place only once
// written and flushed), and is not acted on.
const char* const kFirstLine = "PARCELON REBUILD";

std::string journal_text(int kept, const std::vector<std::string>& doomed) {
    std::string text = std::string(kFirstLine) + "\nKEPT " + std::to_string(kept) + "\n";
    for (const std::string& name : doomed) {
        text += "DELETE " + name + "\n";
    }
    return text + "END\n";
}

bool parse_journal(const std::string& text, int& kept, std::vector<std::string>& doomed) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kFirstLine) {
        return false;
    }
    if (!std::getline(in, line) || line.rfind("KEPT ", 0) != 0) {
        return false;
    }
    const char* digits = line.data() + 5;
    const auto [end, error] = std::from_chars(digits, line.data() + line.size(), kept);
    if (error != std::errc() || end != line.data() + line.size() || kept < 0) {
        return false;
    }
    doomed.clear();
    while (std::getline(in, line)) {
        if (line == "END") {
            return true;
        }
        if (line.rfind("DELETE ", 0) != 0) {
            return false;
        }
        doomed.push_back(line.substr(7));
    }
    return false;
}

// The journal and its draft are looked up under exactly their names: the door alone writes
// them, and every start and every writer asks for a journal that is almost never there, which
// in any letter case would take a read of the whole directory.
std::string journal_path() {
    return platform::exact_name(kJournalName);
}
std::string draft_path() {
    return platform::exact_name(kJournalDraft);
}

int write_draft(const std::string& text) {
    int result = platform::remove_file(draft_path());
    if (result != 0 && result != ENOENT) {
        return result;
    }
    platform::BinaryFile draft;
    result = draft.create_new(draft_path());
    if (result == 0) {
        result = draft.write_at(1, text);
    }
    if (result == 0) {
        result = draft.sync();
    }
    return result != 0 ? result : draft.close();
}

// Renames each rebuild file still present over its live file (or, when nothing was kept,
// removes the live set) and flushes the directory. A rebuild file already gone was moved
// before a crash, so this may run again.
int replace_live_set(int kept) {
    const FileSet live = live_set();
    const FileSet rebuild = rebuild_set();
    const std::pair<std::string, std::string> moves[] = {
        {rebuild.dat, live.dat}, {rebuild.cnt, live.cnt}, {rebuild.ndx, live.ndx}};
    for (const auto& [from, to] : moves) {
        int result = 0;
        if (kept > 0) {
            // Each rename replaces the live file in one step.
            result = platform::rename_file(from, to);
        } else {
            result = platform::remove_file(to);
            if (result == 0 || result == ENOENT) {
                result = platform::remove_file(from);
            }
        }
        if (result != 0 && result != ENOENT) {
            return result;
        }
    }
    return platform::sync_directory();
}

// Deletes the files of the dropped messages, each looked up in `listing`; a file already gone
// is passed over.
void delete_files(const std::vector<std::string>& names, platform::DirectoryNames& listing,
                  std::vector<std::string>& notes) {
    for (const std::string& name : names) {
        if (!support::is_board_file_name(name) || !listing.contains(name)) {
            continue;
        }
        // Deleted only when it is there for the door to read, as FEXIST would find it.
        const std::string entry = listing.find(name);
        if (!listing.can_read(entry)) {
            continue;
        }
        const int result = platform::remove_file(platform::exact_name(entry));
        listing.forget(entry);
        if (result != 0 && result != ENOENT) {
            notes.push_back("Could not delete " + name + ": " + std::strerror(result) + ".");
        }
    }
}

// The last step: the journal goes, and with it the record that files are left to delete.
int remove_journal() {
    const int result = platform::remove_file(journal_path());
    if (result != 0 && result != ENOENT) {
        return result;
    }
    return platform::sync_directory();
}

}  // namespace

int replace_with_rebuild(int kept, const std::vector<std::string>& doomed,
                         platform::FileLock& deleting) {
    const FileSet rebuild = rebuild_set();
    int result = 0;
    if (kept > 0) {
        for (const std::string& name : {rebuild.dat, rebuild.ndx, rebuild.cnt}) {
            result = platform::sync_file(name);
            if (result != 0) {
                return result;
            }
        }
    }
    result = write_draft(journal_text(kept, doomed));
    if (result == 0) {
        result = platform::rename_file(draft_path(), journal_path());
    }
    if (result == 0) {
        result = platform::sync_directory();
    }
    if (result != 0) {
        // Not committed unless the journal is in place; a journal that is in place but not yet
        // flushed is as good as committed, since the rebuild set it names is on the disk.
        if (!support::FEXIST(journal_path())) {
            platform::remove_file(draft_path());
            return result;
        }
    }
    result = deleting.take_existing(journal_path(), platform::FileLock::Mode::kExclusive);
    return result != 0 ? result : replace_live_set(kept);
}

int delete_dropped_files(const std::vector<std::string>& doomed, platform::DirectoryNames& listing,
                         platform::FileLock& deleting, std::vector<std::string>& notes) {
    delete_files(doomed, listing, notes);
    const int result = deleting.is_named(journal_path()) ? remove_journal() : kOk;
    deleting.release();
    return result;
}

int commit_rebuild(int kept, const std::vector<std::string>& doomed,
                   std::vector<std::string>& notes) {
    platform::FileLock deleting;
    int result = replace_with_rebuild(kept, doomed, deleting);
    if (result != kOk) {
        return result;
    }
    platform::DirectoryNames listing;
    result = listing.read();
    return result != 0 ? result : delete_dropped_files(doomed, listing, deleting, notes);
}

int finish_rebuild(bool& finished, std::vector<std::string>& notes) {
    finished = false;
    platform::BinaryFile journal;
    int result = journal.open_read(journal_path());
    if (result == ENOENT) {
        return kOk;
    }
    if (result != 0) {
        return result;
    }
    // The purge that wrote the journal holds its lock while it deletes the dropped messages'
    // files after the replacement; those are then its business. A free lock on a journal still
    // in place means that purge ended before it was done.
    platform::FileLock deleting;
    result = deleting.take_existing(journal_path(), platform::FileLock::Mode::kShared);
    if (result == ENOENT || result == EWOULDBLOCK) {
        return kOk;
    }
    if (result != 0) {
        return result;
    }
    if (!deleting.is_named(journal_path()) || !journal.is_named(journal_path())) {
        return kOk;  // its purge removed it meanwhile
    }
    std::string text;
    const int64_t length = journal.size();
    if (length < 0) {
        return errno;
    }
    result = journal.read_at(1, static_cast<size_t>(length), text);
    journal.close();
    if (result != 0) {
        return result;
    }
    int kept = 0;
    std::vector<std::string> doomed;
    if (!parse_journal(text, kept, doomed)) {
        return kDamaged;
    }
    result = replace_live_set(kept);
    if (result != 0) {
        return result;
    }
    // The dropped messages' files go only now that no message of the base names them.
    platform::DirectoryNames listing;
    result = listing.read();
    if (result != 0) {
        return result;
    }
    delete_files(doomed, listing, notes);
    result = remove_journal();
    finished = result == kOk;
    return result;
}

}  // namespace parcelon::msgbase
