#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/dropped_files.h"
#include "msgbase/msgbase.h"
#include "platform/files/file_identity.h"
#include "platform/files/files.h"
#include "platform/files/folder.h"
#include "support/board_file.h"
#include "support/fexist.h"
#include "support/text.h"

namespace parcelon::msgbase {

namespace {

// The journal: one line each, LF ended.
//   PARCELON REBUILD
//   KEPT <number of kept messages; 0 means the base is removed>
//   DELETE <board file name as spelt on the disk> <device> <inode> <size> <mtime, ns>
//   DELETE <name as spelt on the disk> <device> <inode> UNCHANGED-SINCE <stamp, ns>
//                                   (one per dropped message whose file is there)
//   END
// A journal without its END line was never committed (it is renamed into place only once
// written and flushed), and is not acted on. A file is deleted only while it is still the one
// the journal describes: after a crash the name may have been given to a new upload, which a
// replay must leave alone. The first form is a file looked at (earlier versions wrote its name
// in upper case: a replay that does not find it so looks it up in any letter case); the second
// a regular file as the directory listing read it, which costs no look: the name must still
// lead to that inode, and the file's status must not have changed since the stamp, a time of the
// file system's clock taken after the listing, which that clock passes before the first such line
// is written (so that whatever comes after is stamped later). Journals of earlier versions name
// the files only ("DELETE <name>"); such a file is deleted unless a message of the rebuilt base
// names it.
const char* const kFirstLine = "PARCELON REBUILD";

struct Doomed {
    std::string name;
    std::optional<platform::FileIdentity> identity;
    std::optional<platform::ListedFile> listed;
};

template <typename Number>
bool parse_number(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// "<name> <device> <inode> <size> <mtime>", "<name> <device> <inode> UNCHANGED-SINCE <stamp>",
// or a name alone; board file names hold no blanks.
Doomed parse_doomed(std::string_view text) {
    std::array<std::string_view, 5> words;
    size_t count = 0;  // words found, up to one more than the forms hold
    for (size_t at = 0; at <= text.size() && count <= words.size(); ++count) {
        const size_t blank = std::min(text.find(' ', at), text.size());
        if (count < words.size()) {
            words[count] = text.substr(at, blank - at);
        }
        at = blank + 1;
    }
    if (count != words.size()) {
        return {std::string(text), std::nullopt, std::nullopt};
    }
    platform::FileIdentity identity;
    if (parse_number(words[1], identity.device) &&
        parse_number(words[2], identity.inode) && parse_number(words[3], identity.size) &&
        parse_number(words[4], identity.mtime_ns)) {
        return {std::string(words[0]), identity, std::nullopt};
    }
    platform::ListedFile listed;
    if (words[3] == "UNCHANGED-SINCE" &&
        parse_number(words[1], listed.device) && parse_number(words[2], listed.inode) &&
        parse_number(words[4], listed.stamp_ns)) {
        return {std::string(words[0]), std::nullopt, listed};
    }
    return {std::string(text), std::nullopt, std::nullopt};
}

// Appends a blank and `value` in decimal.
template <typename Number>
void add_number(std::string& text, Number value) {
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    text += ' ';
    text.append(digits, end);
}

void add_journal_line(std::string& text, const Doomed& file) {
    text += "DELETE ";
    text += file.name;
    if (const auto& id = file.identity) {
        add_number(text, id->device);
        add_number(text, id->inode);
        add_number(text, id->size);
        add_number(text, id->mtime_ns);
    } else if (const auto& listed = file.listed) {
        add_number(text, listed->device);
        add_number(text, listed->inode);
        text += " UNCHANGED-SINCE";
        add_number(text, listed->stamp_ns);
    }
    text += '\n';
}

// Hands out the journal's lines one by one, read in blocks: a purge of many thousand messages
// writes a journal far larger than anything else the door keeps in memory.
class JournalLines {
  public:
    explicit JournalLines(const platform::BinaryFile& file) : file_(file) {}
    // The next line without its LF; false at the end of the file or when a read failed.
    bool next(std::string& line);
    int error() const { return error_; }

  private:
    static constexpr size_t kBlock = 64 * 1024;
    const platform::BinaryFile& file_;
    std::string block_;
    size_t at_ = 0;
    int64_t offset_ = 1;
    bool end_ = false;
    int error_ = 0;
};

bool JournalLines::next(std::string& line) {
    line.clear();
    for (;;) {
        const size_t lf = block_.find('\n', at_);
        if (lf != std::string::npos) {
            line.append(block_, at_, lf - at_);
            at_ = lf + 1;
            return true;
        }
        line.append(block_, at_, std::string::npos);
        at_ = block_.size();
        if (end_) {
            return !line.empty();
        }
        error_ = file_.read_at(offset_, kBlock, block_);
        if (error_ != 0) {
            return false;
        }
        offset_ += static_cast<int64_t>(block_.size());
        at_ = 0;
        end_ = block_.size() < kBlock;
    }
}

// Goes through the open journal from its start: kOk when it is whole (its END line is there),
// with `kept` set and, when `each` is given, every file it names handed to it in order; kDamaged
// when it is not, or the errno value of a failed read. A caller that acts on the files checks
// the whole journal first, since one without its END line was never committed.
int scan_journal(const platform::BinaryFile& journal, int& kept,
                 const std::function<void(const Doomed&)>& each) {
    JournalLines lines(journal);
    std::string line;
    auto damaged = [&lines] { return lines.error() != 0 ? lines.error() : kDamaged; };
    if (!lines.next(line) || line != kFirstLine) {
        return damaged();
    }
    if (!lines.next(line) || line.rfind("KEPT ", 0) != 0 ||
        !parse_number(std::string_view(line).substr(5), kept) || kept < 0) {
        return damaged();
    }
    while (lines.next(line)) {
        if (line == "END") {
            return kOk;
        }
        if (line.rfind("DELETE ", 0) != 0) {
            return kDamaged;
        }
        if (each) {
            each(parse_doomed(std::string_view(line).substr(7)));
        }
    }
    return damaged();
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

// Writes the draft journal through a buffer of a fixed size, flushed to the disk at the end.
class DraftJournal {
  public:
    int create() {
        const int result = platform::remove_file(draft_path());
        if (result != 0 && result != ENOENT) {
            return result;
        }
        const int created = file_.create_new(draft_path());
        if (created != 0) {
            return created;
        }
        return file_.change_time_ns(stamp_ns_);
    }
    // A time of the file system's clock, taken when the draft was made.
    int64_t stamp_ns() const { return stamp_ns_; }
    void add(std::string_view text) {
        buffer_ += text;
        if (buffer_.size() >= kBuffer) {
            write_out();
        }
    }
    // True once the file system's clock has passed the stamp (the draft is stamped anew until
    // its change time is later), so that every change to a file from then on is stamped later;
    // false where it does not within the patience (a file system whose change times stand still).
    bool clock_passed_stamp() {
        if (!passed_) {
            passed_ = file_.stamp_past(stamp_ns_, kStampPatience) == 0;
        }
        return *passed_;
    }
    int finish() {
        write_out();
        if (result_ == 0) {
            result_ = file_.sync();
        }
        const int closed = file_.close();
        return result_ != 0 ? result_ : closed;
    }

  private:
    static constexpr size_t kBuffer = 64 * 1024;
    // Longer than the coarsest clock of a file system (2 s).
    static constexpr std::chrono::milliseconds kStampPatience{3000};
    void write_out() {
        if (result_ == 0 && !buffer_.empty()) {
            result_ = file_.write_at(written_ + 1, buffer_);
            written_ += static_cast<int64_t>(buffer_.size());
        }
        buffer_.clear();
    }
    platform::BinaryFile file_;
    std::string buffer_;
    int64_t written_ = 0;
    int64_t stamp_ns_ = 0;
    std::optional<bool> passed_;
    int result_ = 0;
};

// Describes the dropped messages' files for the journal as the listing found them; a file the
// listing did not find is gone and needs no line. A regular file is described as the listing
// read it, with the draft's stamp, once the listing's inode numbers have been found to be those
// a look at a file gives (the first regular file is looked at to see: an overlay file system may
// number files otherwise in a listing) and the file system's clock has passed the stamp;
// anything else, and everything where either is not so, is looked at. Either way the line names
// the file as it is spelt on the disk.
class Describer {
  public:
    Describer(const platform::Folder& folder, DraftJournal& draft)
        : folder_(folder), draft_(draft) {}

    std::optional<Doomed> describe(const std::string& name, const std::string& entry, bool regular,
                                   uint64_t inode, std::vector<std::string>& notes) {
        if (!support::is_board_file_name(entry)) {
            return std::nullopt;
        }
        if (regular && trust_ == Trust::kYes) {
            return Doomed{entry, std::nullopt,
                          platform::ListedFile{folder_.device(), inode, draft_.stamp_ns()}};
        }
        platform::FileIdentity identity;
        const int result = folder_.identify(entry, identity);
        if (result == ENOENT) {
            return std::nullopt;
        }
        if (result != 0) {
            notes.push_back("Could not delete " + name + ": " + std::strerror(result) + ".");
            return std::nullopt;
        }
        if (regular && trust_ == Trust::kUnknown) {
            const bool same = identity.inode == inode && identity.device == folder_.device();
            trust_ = same && draft_.clock_passed_stamp() ? Trust::kYes : Trust::kNo;
        }
        return Doomed{entry, identity, std::nullopt};
    }

  private:
    enum class Trust { kUnknown, kYes, kNo };
    const platform::Folder& folder_;
    DraftJournal& draft_;
    Trust trust_ = Trust::kUnknown;
};

// Writes the draft journal: the count of kept messages and the dropped messages' files that
// are there, each as it is now.
int write_draft(int kept, const DroppedFiles& dropped, std::vector<std::string>& notes) {
    platform::Folder folder;
    DraftJournal draft;
    int result = folder.open();
    if (result == 0) {
        result = draft.create();
    }
    if (result != 0) {
        return result;
    }
    draft.add(std::string(kFirstLine) + "\nKEPT " + std::to_string(kept) + "\n");
    Describer describer(folder, draft);
    std::string line;
    dropped.for_each_listed(
        [&](const std::string& name, const std::string& entry, bool regular, uint64_t inode) {
            if (const auto doomed = describer.describe(name, entry, regular, inode, notes)) {
                line.clear();
                add_journal_line(line, *doomed);
                draft.add(line);
            }
        });
    draft.add("END\n");
    return draft.finish();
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

// Where the deletion finds the files a journal names. A line of the listed form names its file
// exactly as spelt on the disk, and so does every line of the journal a purge has just written;
// the other lines of a journal left behind are looked up in any letter case (an earlier version
// recorded a file it looked at under its name in upper case, the oldest form the name alone), in
// a listing of the directory read when the first of them needs it.
class JournalFiles {
  public:
    explicit JournalFiles(bool as_spelt) : as_spelt_(as_spelt) {}
    bool as_spelt() const { return as_spelt_; }
    // The entry find_file() would give for `name`, or nullptr (also when the directory could
    // not be read: error() says so).
    const std::string* lookup(const std::string& name) {
        if (!listing_) {
            listing_.emplace();
            error_ = listing_->read();
        }
        return error_ != 0 ? nullptr : listing_->lookup(name);
    }
    platform::DirectoryNames& listing() { return *listing_; }
    void forget(const std::string& entry) {
        if (listing_) {
            listing_->forget(entry);
        }
    }
    int error() const { return error_; }

  private:
    bool as_spelt_;
    std::optional<platform::DirectoryNames> listing_;
    int error_ = 0;
};

// Deletes a file of the oldest form of journal line, which names it alone: only when it is
// there for the door to read, as FEXIST would find it, and no message of the rebuilt base names
// it (`named`, read at the first such line). Returns 0 or an errno value (ESTALE for a name
// the base still carries).
int delete_by_name(const std::string& entry, JournalFiles& files,
                   std::optional<std::set<std::string>>& named, std::vector<std::string>& notes) {
    if (!files.listing().can_read(entry)) {
        return EACCES;
    }
    if (!named) {
        named.emplace();
        if (files_in_base(*named) != kOk) {
            named->clear();
            notes.push_back("Not deleted: " + entry + ", the base cannot be read.");
            return EACCES;
        }
    }
    return named->count(support::upper_case(entry)) != 0
               ? ESTALE
               : platform::remove_file(platform::exact_name(entry));
}

// Deletes one dropped message's file while it is still the file the journal describes; a file
// already gone is passed over. True when it deleted the file.
bool delete_file(const Doomed& file, JournalFiles& files, platform::Folder& folder,
                 std::optional<std::set<std::string>>& named, std::vector<std::string>& notes) {
    const std::string& name = file.name;
    if (!support::is_board_file_name(name)) {
        return false;
    }
    // Deleted only when it is there for the door to read, as FEXIST would find it.
    int result = 0;
    if (file.listed) {
        result = folder.remove_readable_if_same(name, *file.listed);
    } else if (file.identity) {
        result = folder.remove_readable_if_same(name, *file.identity);
        if (result == ENOENT && !files.as_spelt()) {
            const std::string* entry = files.lookup(name);
            if (entry != nullptr && *entry != name) {
                const std::string other = *entry;
                result = folder.remove_readable_if_same(other, *file.identity);
                if (result == 0) {
                    files.forget(other);
                }
            }
        }
    } else {
        const std::string* entry = files.lookup(name);
        if (entry == nullptr) {
            return false;
        }
        const std::string other = *entry;
        result = delete_by_name(other, files, named, notes);
        if (result == 0) {
            files.forget(other);
        }
    }
    if (result == 0) {
        return true;
    }
    if (result == ESTALE) {
        notes.push_back("Not deleted: " + name + " is no longer the file of a purged message.");
    } else if (result != ENOENT && result != EACCES) {
        notes.push_back("Could not delete " + name + ": " + std::strerror(result) + ".");
    }
    return false;
}

// Deletes the files the open journal names, read from it a line at a time; the journal was
// found whole before. `as_spelt`: the journal is the one this purge wrote, every name as spelt
// on the disk. Returns kOk or what stopped the reading, and how many it deleted.
int delete_files(const platform::BinaryFile& journal, bool as_spelt,
                 std::vector<std::string>& notes, int& deleted) {
    std::optional<std::set<std::string>> named;
    deleted = 0;
    platform::Folder folder;
    if (const int opened = folder.open(); opened != 0) {
        return opened;
    }
    JournalFiles files(as_spelt);
    int kept = 0;
    const int result = scan_journal(journal, kept, [&](const Doomed& file) {
        if (delete_file(file, files, folder, named, notes)) {
            ++deleted;
        }
    });
    return result != kOk ? result : files.error();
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

int replace_with_rebuild(int kept, const DroppedFiles& dropped, platform::FileLock& deleting,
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
    result = write_draft(kept, dropped, notes);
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

int delete_dropped_files(platform::FileLock& deleting, std::vector<std::string>& notes,
                         int* deleted) {
    platform::BinaryFile journal;
    int result = journal.open_read(journal_path());
    int kept = 0;
    if (result == 0) {
        result = scan_journal(journal, kept, nullptr);
    }
    int count = 0;
    if (result == kOk) {
        result = delete_files(journal, true, notes, count);
    }
    if (deleted != nullptr) {
        *deleted = count;
    }
    if (result == kOk) {
        result = deleting.is_named(journal_path()) ? remove_journal() : kOk;
    }
    deleting.release();
    return result;
}

int commit_rebuild(int kept, const std::vector<std::string>& doomed,
                   std::vector<std::string>& notes) {
    DroppedFiles dropped;
    for (const std::string& name : doomed) {
        dropped.add(name);
    }
    dropped.seal();
    platform::FileLock deleting;
    int result = list_dropped(dropped);
    if (result == 0) {
        result = replace_with_rebuild(kept, dropped, deleting, notes);
    }
    return result != kOk ? result : delete_dropped_files(deleting, notes);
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
    result = scan_journal(journal, kept, nullptr);
    if (result != kOk) {
        return result;
    }
    result = replace_live_set(kept);
    if (result != 0) {
        return result;
    }
    // The dropped messages' files go only now that no message of the base names them.
    int deleted = 0;
    result = delete_files(journal, false, notes, deleted);
    if (result != kOk) {
        return result;
    }
    journal.close();
    result = remove_journal();
    finished = result == kOk;
    return result;
}

}  // namespace parcelon::msgbase
