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

int write_draft(const std::string& text) {
    int result = platform::remove_file(kJournalDraft);
    if (result != 0 && result != ENOENT) {
        return result;
    }
    platform::BinaryFile draft;
    result = draft.open(kJournalDraft, true);
    if (result == 0) {
        result = draft.write_at(1, text);
    }
    if (result == 0) {
        result = draft.sync();
    }
    return result != 0 ? result : draft.close();
}

// Deletes the files of the dropped messages; a file already gone is passed over.
void delete_files(const std::vector<std::string>& names, std::vector<std::string>& notes) {
    for (const std::string& name : names) {
        if (!support::is_board_file_name(name) || !support::FEXIST(name)) {
            continue;
        }
        const int result = platform::remove_file(name);
        if (result != 0 && result != ENOENT) {
            notes.push_back("Could not delete " + name + ": " + std::strerror(result) + ".");
        }
    }
}

}  // namespace

int commit_rebuild(int kept, const std::vector<std::string>& doomed,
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
    result = write_draft(journal_text(kept, doomed));
    if (result == 0) {
        result = platform::rename_file(kJournalDraft, kJournalName);
    }
    if (result == 0) {
        result = platform::sync_directory();
    }
    if (result != 0) {
        // Not committed unless the journal is in place; a journal that is in place but not yet
        // flushed is as good as committed, since the rebuild set it names is on the disk.
        if (!support::FEXIST(kJournalName)) {
            platform::remove_file(kJournalDraft);
            return result;
        }
    }
    bool finished = false;
    return finish_rebuild(finished, notes);
}

int finish_rebuild(bool& finished, std::vector<std::string>& notes) {
    finished = false;
    platform::BinaryFile journal;
    int result = journal.open_read(kJournalName);
    if (result == ENOENT) {
        return kOk;
    }
    if (result != 0) {
        return result;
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

    const FileSet live = live_set();
    const FileSet rebuild = rebuild_set();
    const std::pair<std::string, std::string> moves[] = {
        {rebuild.dat, live.dat}, {rebuild.cnt, live.cnt}, {rebuild.ndx, live.ndx}};
    for (const auto& [from, to] : moves) {
        if (kept > 0) {
            // Each rename replaces the live file in one step; a rebuild file already gone was
            // moved before a crash.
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
    result = platform::sync_directory();
    if (result != 0) {
        return result;
    }
    // The dropped messages' files go only now that no message of the base names them.
    delete_files(doomed, notes);
    result = platform::remove_file(kJournalName);
    if (result != 0 && result != ENOENT) {
        return result;
    }
    finished = true;
    return platform::sync_directory();
}

}  // namespace parcelon::msgbase
