// Which file a board file name stands for. A name can be given to another file at any moment
// (a file deleted and a new one received under its name), so a routine that deletes a file it
// learnt about earlier checks that the name still leads to that very file.
#pragma once

#include <cstdint>
#include <string>

namespace parcelon::platform {

struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t mtime_ns = 0;  // modification time, nanoseconds since 1970

    // Device and inode name the file; the numbers of a deleted file are given out again, so
    // size and modification time must match as well.
    bool operator==(const FileIdentity& other) const = default;
};

// The identity of the directory entry `name` (looked up with find_file; a symbolic link is
// taken as itself, not followed). Returns 0, ENOENT when no entry has that name in any letter
// case, or another errno value.
int identify_file(const std::string& name, FileIdentity& identity);

// True when `name` (looked up with find_file) is a regular file, not a link or a directory.
bool is_plain_file(const std::string& name);

// Deletes the board file `name` only while it is still the file `expected`, whole identity
// compared. Returns 0, ENOENT when nothing has that name, ESTALE when another file (or this
// one changed) stands under it now, left as it is, or another errno value.
int remove_if_same(const std::string& name, const FileIdentity& expected);
// The same for a file that must also be one the door can read (a purge deletes only what it
// would find, as FEXIST does): EACCES, left as it is, when it cannot be read. One look at the
// file answers both for a file of the door's own user; others are asked of the system.
int remove_readable_if_same(const std::string& name, const FileIdentity& expected);

// Gives the file `from` the name `to` (exactly as spelt) unless something is there under that
// name already: EEXIST then, and nothing changes. Returns 0 or an errno value.
int rename_without_replacing(const std::string& from, const std::string& to);

}  // namespace parcelon::platform
