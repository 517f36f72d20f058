// Which file a board file name stands for. A name can be given to another file at any moment
// (a file deleted and a new one received under its name), so a routine that deletes a file it
// learnt about earlier checks that the name still leads to that very file.
#pragma once

#include <cstdint>
#include <string>

struct stat;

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

// The identity of the file whose status (from stat and its kin) is `status`.
FileIdentity identity_of(const struct ::stat& status);

// A file as a directory listing gave it: the device of its folder and the inode number the
// listing read, with `stamp_ns`, a time of the file system's own clock (nanoseconds since 1970)
// taken once the listing was read. The name still leads to that file while it leads to that
// inode and the file's status has not changed since the stamp: a write, a new link, a rename
// or a change of its mode all stamp it later, and so does the making of a new file that reuses
// the inode number.
struct ListedFile {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t stamp_ns = 0;

    bool operator==(const ListedFile& other) const = default;
};

// The identity of the directory entry `name` (looked up with find_file; a symbolic link is
// taken as itself, not followed). Returns 0, ENOENT when no entry has that name in any letter
// case, or another errno value.
int identify_file(const std::string& name, FileIdentity& identity);

// True when `name` (looked up with find_file) is a regular file, not a link or a directory.
bool is_plain_file(const std::string& name);

// Deletes the board file `name` only while it is still the file `expected`, whole identity
// compared. Returns 0, ENOENT when nothing has that name, ESTALE when another file (or this
// one changed) stands under it now, left as it is, or another errno value. (Folder deletes
// many files of one folder the same way, each one only while the door can read it.)
int remove_if_same(const std::string& name, const FileIdentity& expected);

// Gives the file `from` the name `to` (exactly as spelt) unless something is there under that
// name already: EEXIST then, and nothing changes. Returns 0 or an errno value.
int rename_without_replacing(const std::string& from, const std::string& to);

}  // namespace parcelon::platform
