// Board files in the current directory, the DOS way: names match regardless of letter case.
//
// Every routine that tests, opens, copies, deletes or renames a board file passes the name
// through find_file() first, so a message naming BUDGET.ZIP finds budget.zip.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace parcelon::platform {

// The name under which `name` exists in the current directory: the name itself when a file
// of exactly that name exists, otherwise the first directory entry (in byte order) equal to it
// without regard to letter case, otherwise `name` unchanged. Names holding a '/' are paths and
// come back unchanged.
std::string find_file(const std::string& name);
// True when two file names differ at most in the letter case of a-z.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// A file opened for byte access at 1-based positions. Closed by the destructor on every path.
class BinaryFile {
  public:
    BinaryFile() = default;
    ~BinaryFile();
    BinaryFile(BinaryFile&& other) noexcept;
    BinaryFile& operator=(BinaryFile&& other) noexcept;
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    // Opens `name` (looked up with find_file) for reading and writing; with `create` a missing
    // file is created empty. Returns 0 or an errno value.
    int open(const std::string& name, bool create);
    // Opens for reading only. Returns 0 or an errno value.
    int open_read(const std::string& name);
    bool is_open() const { return fd_ >= 0; }

    // Current length in bytes, or -1 with errno set.
    int64_t size() const;
    // Reads up to `count` bytes at 1-based `position` into `out` (shorter at end of file).
    // Returns 0 or an errno value.
    int read_at(int64_t position, size_t count, std::string& out) const;
    // Writes all of `data` at 1-based `position`. Returns 0 or an errno value (ENOSPC when
    // the disk is full).
    int write_at(int64_t position, std::string_view data);
    // True while `name` (looked up with find_file) still names this open file: false once the
    // file was replaced by another under that name, or removed.
    bool is_named(const std::string& name) const;
    // Cuts the file to `length` bytes. Returns 0 or an errno value.
    int truncate(int64_t length);
    // Closes now; returns 0 or the errno value of close().
    int close();

  private:
    int fd_ = -1;
};

// An exclusive advisory lock (flock) on the current directory itself, so it makes no file.
// The writers of the message base hold one for their whole operation, so that the door
// sessions and the maintenance run sharing a directory write one at a time. The lock belongs
// to this object's own open of the directory: while it is held every other DirectoryLock
// waits, in this process as in another one. Released by release() or the destructor.
class DirectoryLock {
  public:
    DirectoryLock() = default;
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    // Waits until the lock is held. Returns 0 or an errno value, with nothing held then.
    int take();
    bool held() const { return fd_ >= 0; }
    // Lets the next waiter in; nothing when not held.
    void release();

  private:
    int fd_ = -1;
};

// Deletes a board file. Returns 0 or an errno value.
int remove_file(const std::string& name);
// Renames a board file, replacing `to`. Returns 0 or an errno value.
int rename_file(const std::string& from, const std::string& to);
// True when `name` is a file that can be opened for reading now (not a directory).
bool can_read_file(const std::string& name);

}  // namespace parcelon::platform
