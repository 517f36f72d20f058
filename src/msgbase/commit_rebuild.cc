#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/files/file_identity.h"
#include "platform/files/files.h"
#include "support/board_file.h"
#include "support/fexist.h"
#include "support/text.h"

namespace parcelon::msgbase {

namespace {

// The journal: one line each, LF ended.
//   PARCELON REBUILD
//   KEPT <number of kept messages; 0 means the base is removed>
//   DELETE <board file name> <device> <inode> <size> <modification time, ns>
//                                   (one per dropped message whose file is there)
//   END
// A journal without its END line was never committed (it is renamed into place only once
// written and flushed), and is not acted on. A file is deleted only while it is still the one
// the journal describes: after a crash the name may have been given to a new upload, which a
// replay must leave alone. Journals of earlier versions name the files only ("DELETE
// <name>"); such a file is deleted unless a message of the rebuilt base names it.
const char* const kFirstLine = "PARCELON REBUILD";

struct Doomed {
    std::string name;
    std::optional<platform::FileIdentity> identity;
};

template <typename Number>
bool parse_number(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// "<name> <device> <inode> <size> <mtime>", or a name alone; board file names hold no blanks.
Doomed parse_doomed(std::string_view text) {
    std::vector<std::string_view> words;
    for (size_t at = 0; at <= text.size();) {
        const size_t blank = std::min(text.find(' ', at), text.size());
        words.push_back(text.substr(at, blank - at));
        at = blank + 1;
    }
    platform::FileIdentity identity;
    if (words.size() == 5 && parse_number(words[1], identity.device) &&
        parse_number(words[2], identity.inode) && parse_number(words[3], identity.size) &&
        parse_number(words[4], identity.mtime_ns)) {
        return {std::string(words[0]), identity};
    }
    return {std::string(text), std::nullopt};
}

std::string journal_text(int kept, const std::vector<Doomed>& doomed) {
    std::string text = std::string(kFirstLine) + "\nKEPT " + std::to_string(kept) + "\n";
    for (const Doomed& file : doomed) {
        text += "DELETE " + file.name;
        if (const auto& id = file.identity) {
            text += " " + std::to_string(id->device) + " " + std::to_string(id->inode) + " " +
                    std::to_string(id->size) + " " + std::to_string(id->mtime_ns);
        }
        text += "\n";
    }
    return text + "END\n";
}

bool parse_journal(const std::string& text, int& kept, std::vector<Doomed>& doomed) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kFirstLine) {
        return false;
    }
    if (!std::getline(in, line) || line.rfind("KEPT ", 0) != 0) {
        return false;
    }
    if (!parse_number(std::string_view(line).substr(5), kept) || kept < 0) {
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
        doomed.push_back(parse_doomed(std::string_view(line).substr(7)));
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

// The dropped messages' files as they are now, for the journal, each looked up in `listing`; a
// file already gone needs no line.
std::vector<Doomed> describe_doomed(const std::vector<std::string>& names,
                                    const platform::DirectoryNames& listing,
                                    std::vector<std::string>& notes) {
    std::vector<Doomed> doomed;
    for (const std::string& name : names) {
        const std::string* entry = listing.lookup(name);
        if (entry == nullptr || !support::is_board_file_name(name)) {
            continue;
        }
        platform::FileIdentity identity;
        const int result = platform::identify_file(platform::exact_name(*entry), identity);
        if (result == ENOENT) {
            continue;
        }
        if (result != 0) {
            notes.push_back("Could not delete " + name + ": " + std::strerror(result) + ".");
            continue;
        }
        doomed.push_back({name, identity});
    }
    return doomed;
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

// Reads and parses the open journal.
int read_journal(platform::BinaryFile& journal, int& kept, std::vector<Doomed>& doomed) {
    std::string text;
    const int64_t length = journal.size();
    if (length < 0) {
        return errno;
    }
    const int result = journal.read_at(1, static_cast<size_t>(length), text);
    if (result != 0) {
        return result;
    }
    return parse_journal(text, kept, doomed) ? kOk : kDamaged;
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

// Deletes the files of the dropped messages that are still the files the journal describes,
// each looked up in `listing`; a file already gone is passed over. Returns how many it deleted.
int delete_files(const std::vector<Doomed>& doomed, platform::DirectoryNames& listing,
                 std::vector<std::string>& notes) {
    std::optional<std::set<std::string>> named;  // read once, for a journal without identities
    int deleted = 0;
    for (const Doomed& file : doomed) {
        const std::string& name = file.name;
        const std::string* listed = listing.lookup(name);
        if (listed == nullptr || !support::is_board_file_name(name)) {
            continue;
        }
        // Deleted only when it is there for the door to read, as FEXIST would find it.
        const std::string entry = *listed;
        int result = 0;
        if (file.identity) {
            result = platform::remove_readable_if_same(platform::exact_name(entry), *file.identity);
            if (result == EACCES) {
                continue;
            }
        } else if (!listing.can_read(entry)) {
            continue;
        } else {
            if (!named) {
                named.emplace();
                if (files_in_base(*named) != kOk) {
                    named->clear();
                    notes.push_back("Not deleted: " + name + ", the base cannot be read.");
                    continue;
                }
            }
            result = named->count(support::upper_case(name)) != 0
                         ? ESTALE
                         : platform::remove_file(platform::exact_name(entry));
        }
        if (result == 0) {
            listing.forget(entry);
            ++deleted;
        } else if (result == ESTALE) {
            notes.push_back("Not deleted: " + name + " is no longer the file of a purged message.");
        } else if (result != ENOENT) {
            notes.push_back("Could not delete " + name + ": " + std::strerror(result) + ".");
        }
    }
    return deleted;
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
                         platform::DirectoryNames& listing, platform::FileLock& deleting,
                         std::vector<std::string>& notes) {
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
    result = write_draft(journal_text(kept, describe_doomed(doomed, listing, notes)));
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

int delete_dropped_files(platform::DirectoryNames& listing, platform::FileLock& deleting,
                         std::vector<std::string>& notes, int* deleted) {
    platform::BinaryFile journal;
    int result = journal.open_read(journal_path());
    int kept = 0;
    std::vector<Doomed> doomed;
    if (result == 0) {
        result = read_journal(journal, kept, doomed);
    }
    if (result == kOk) {
        const int count = delete_files(doomed, listing, notes);
        if (deleted != nullptr) {
            *deleted = count;
        }
        result = deleting.is_named(journal_path()) ? remove_journal() : kOk;
    }
    deleting.release();
    return result;
}

int commit_rebuild(int kept, const std::vector<std::string>& doomed,
                   std::vector<std::string>& notes) {
    platform::DirectoryNames listing;
    platform::FileLock deleting;
    int result = listing.read();
    if (result == 0) {
        result = replace_with_rebuild(kept, doomed, listing, deleting, notes);
    }
    return result != kOk ? result : delete_dropped_files(listing, deleting, notes);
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
    int kept = 0;
    std::vector<Doomed> doomed;
    result = read_journal(journal, kept, doomed);
    journal.close();
    if (result != kOk) {
        return result;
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
