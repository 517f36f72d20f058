/*
 * Stores and hands out notices in a file of fixed-size records. Adding appends one record in
 * place, while taking and purging share split_records, which puts each whole record to a predicate
 * and rewrites the file from those it accepts. Both paths hold the exclusive base lock from before
 * the file is read until the change is finished, so an append cannot slip in between a reader's
 * pass and its rewrite. A missing file counts as one without records.
 */
#include "msgbase/notices.h"

#include <cerrno>
#include <string>

#include "msgbase/msgbase.h"
#include "platform/files/files.h"
#include "support/text.h"
#include "support/user_name.h"

namespace parcelon::msgbase {

namespace {

// Each offset is the one before plus that field's width, after the one-byte kind: 1 + 25 = 26, 26
// + 25 = 51, 51 + 12 = 63. pack() writes the fields in this order, so the two must change
// together.
constexpr size_t kSenderAt = 1;
constexpr size_t kAddresseeAt = 26;
constexpr size_t kFileAt = 51;
constexpr size_t kDateAt = 63;
constexpr size_t kDateWidth = 10;

std::string notice_file() {
    return platform::exact_name(kNoticeName);
}

// Every whole record of the file; `length` is its length (0 when there is none).
int read_all(std::string& bytes, int64_t& length) {
    bytes.clear();
    length = 0;
    platform::BinaryFile file;
    int result = file.open_read(notice_file());
    if (result == ENOENT) {
        return kOk;
    }
    if (result != 0) {
        return result;
    }
    result = file.size(length);
    if (result != 0) {
        return result;
    }
    result = file.read_at(1, static_cast<size_t>(length), bytes);
    // Drops a torn tail from `bytes` but leaves `length` alone: a 200-byte file gives 160 bytes
    // and length 200, a difference split_records looks for.
    bytes.resize(bytes.size() - bytes.size() % kNoticeSize);
    return result;
}

// Replaces the file with `records`: a draft, flushed, renamed into place. No record left
// removes the file.
int replace_all(const std::string& records) {
    int result = 0;
    if (records.empty()) {
        result = platform::remove_file(notice_file());
        // The aim is that no file remains, so one that was already gone is a success.
        result = result == ENOENT ? 0 : result;
    } else {
        const std::string draft = platform::exact_name(kNoticeDraft);
        // Clears a draft that an interrupted run may have left, so that create_new starts without
        // one.
        platform::remove_file(draft);
        platform::BinaryFile file;
        result = file.create_new(draft);
        if (result == 0) {
            result = file.write_at(1, records);
        }
        if (result == 0) {
            // The contents must be on disk before the rename, or a crash could leave the real name
            // on a file with missing data.
            result = file.sync();
        }
        file.close();
        if (result == 0) {
            result = platform::rename_file(draft, notice_file());
        }
        // The rename is the last step, so up to here the old notices are still in place and the
        // draft alone has to go.
        if (result != 0) {
            platform::remove_file(draft);
            return result;
        }
    }
    // Both the removal and the rename change the directory, which needs its own flush to survive a
    // crash.
    return result == 0 ? platform::sync_directory() : result;
}

// Under the exclusive lock: splits the records in two by `keep` and writes the kept ones back
// when any was taken out.
int split_records(const std::function<bool(std::string_view record)>& keep, int& kept,
                  int& taken) {
    kept = 0;
    taken = 0;
    // Held until the function returns, which covers the rewrite at the end as well as the read.
    platform::FileLock lock;
    int result = lock_base(lock, platform::FileLock::Mode::kExclusive);
    if (result != kOk) {
        return result;
    }
    std::string bytes;
    int64_t length = 0;
    result = read_all(bytes, length);
    if (result != kOk) {
        return result;
    }
    std::string stays;
    for (size_t at = 0; at < bytes.size(); at += kNoticeSize) {
        const std::string_view record = std::string_view(bytes).substr(at, kNoticeSize);
        if (keep(record)) {
            stays.append(record);
            ++kept;
        } else {
            ++taken;
        }
    }
    // Nothing taken out is not enough to skip the rewrite: a torn tail makes the sizes differ, and
    // rewriting then trims the file to whole records.
    if (taken == 0 && static_cast<int64_t>(bytes.size()) == length) {
        return kOk;
    }
    return replace_all(stays);
}

}  // namespace

std::string Notice::pack() const {
    std::string record = kind == Kind::kKilled ? "K" : "C";
    record += fit(sender, kNameWidth);
    record += fit(addressee, kNameWidth);
    record += fit(file, kFileNameWidth);
    record += fit(date, kDateWidth);
    // The fields fill 73 bytes, so 80 - 2 - 73 leaves 5 blanks before the line end. fit() cuts
    // overlong values, which keeps this subtraction from going below zero.
    record += fit("", kNoticeSize - 2 - record.size());
    return record + "\r\n";
}

bool Notice::unpack(std::string_view bytes, Notice& notice) {
    // The size is tested first, so the look at bytes[0] cannot run on an empty view.
    if (bytes.size() != kNoticeSize || (bytes[0] != 'C' && bytes[0] != 'K') ||
        bytes.substr(kNoticeSize - 2) != "\r\n") {
        return false;
    }
    notice.kind = bytes[0] == 'K' ? Kind::kKilled : Kind::kCollected;
    notice.sender = support::trim_right(bytes.substr(kSenderAt, kNameWidth));
    notice.addressee = support::trim_right(bytes.substr(kAddresseeAt, kNameWidth));
    notice.file = support::trim_right(bytes.substr(kFileAt, kFileNameWidth));
    notice.date = support::trim_right(bytes.substr(kDateAt, kDateWidth));
    // A blank sender is refused after the members have been filled in, so `notice` means something
    // only when true is returned.
    return !notice.sender.empty();
}

int add_notice(const Notice& notice) {
    platform::FileLock lock;
    int result = lock_base(lock, platform::FileLock::Mode::kExclusive);
    if (result != kOk) {
        return result;
    }
    platform::BinaryFile file;
    // This probe has to come before open(), which may create the file; afterwards a new file could
    // no longer be told from an old one.
    const bool created = file.open_read(notice_file()) == ENOENT;
    result = file.open(notice_file(), true);
    if (result != 0) {
        return result;
    }
    int64_t length = 0;
    result = file.size(length);
    if (result != 0) {
        return result;
    }
    // A record a crash tore is cut, so that every record starts at a whole boundary.
    length -= length % static_cast<int64_t>(kNoticeSize);
    result = file.truncate(length);
    if (result == 0) {
        // File positions count from 1: with 160 bytes kept, the new record starts at 161.
        result = file.write_at(length + 1, notice.pack());
    }
    if (result == 0) {
        result = file.sync();
    }
    if (result != 0) {
        file.truncate(length);  // the base's rule: a failure leaves the file as it was
        return result;
    }
    // A newly created file also needs its directory entry flushed; for an existing one the sync
    // above is enough.
    return created ? platform::sync_directory() : kOk;
}

int take_notices(std::string_view sender, std::vector<Notice>& taken) {
    taken.clear();
    const std::string user = support::upper_case(support::normal_name(sender));
    int kept = 0;
    int count = 0;
    const int result = split_records(
        [&](std::string_view record) {
            Notice notice;
            // Unreadable records and those of other senders stay in the file. The name is compared
            // on the raw padded field of the record, not on the trimmed copy.
            if (!Notice::unpack(record, notice) ||
                !support::is_stored_name(record.substr(kSenderAt, kNameWidth), user)) {
                return true;
            }
            taken.push_back(notice);
            return false;
        },
        kept, count);
    if (result != kOk) {
        taken.clear();  // still in the file: they are shown once it can be changed
    }
    return result;
}

int purge_notices(const std::function<bool(const Notice&)>& keep, int& kept, int& dropped) {
    return split_records(
        [&](std::string_view record) {
            Notice notice;
            // `keep` is not asked about a record that fails to unpack; the false result drops it.
            return Notice::unpack(record, notice) && keep(notice);
        },
        kept, dropped);
}

}  // namespace parcelon::msgbase
