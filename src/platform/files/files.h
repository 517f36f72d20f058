// Board files in the current directory, the DOS way: names match regardless of letter case.
//
// Every routine that tests, opens, copies, deletes or renames a board file passes the name
// through find_file() first, so a message naming BUDGET.ZIP finds budget.zip.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace parcelon::platform {

// The name under which `name` exists in the current directory: the name itself when a file
// of exactly that name exists, otherwise the first directory entry (in byte order) equal to it
// without regard to letter case, otherwise `name` unchanged. Names holding a '/' are paths and
// come back unchanged. A name that is not there under its exact spelling costs a read of the
// whole directory, or a lookup of each of its spellings where those cost less (a short name in a
// large directory); an operation that looks up many names uses DirectoryNames instead.
std::string find_file(const std::string& name);
// True when two file names differ at most in the letter case of a-z.
bool equal_ignoring_case(std::string_view a, std::string_view b);
// `name` in the form that find_file() and every routine here take exactly as written, never
// looking for it in another letter case. For the door's own bookkeeping files, which it always
// writes under one spelling: looking for one that is not there then reads no directory.
std::string exact_name(const std::string& name);

// A 64-bit hash of `name` with a-z folded to upper case: equal for names equal_ignoring_case()
// takes for one; two other names share one only by a rare chance, so a match is a hint to be
// looked at, never an answer.
uint64_t folded_hash(std::string_view name);

// Hands every entry of the current directory but . and .. to `visit`, in one pass, with whether
// the listing says it is a regular file (not a link, a directory, or a kind the file system
// does not tell) and its inode number as the listing gives it. Returns 0 or the errno value of
// opening the directory.
int list_directory(
    const std::function<void(std::string_view name, bool regular, uint64_t inode)>& visit);

// The entries of the current directory, read in one pass and kept by a hash of their names with
// a-z folded to upper case, for an operation that looks up many board files: a purge deleting the
// files of thousands of messages asks this instead of reading the directory for every name.
// A snapshot: entries made or removed by others after read() are not in it, and the holder
// tells it what it removes itself.
class DirectoryNames {
  public:
    // Reads the current directory anew. Returns 0 or an errno value (nothing is listed then).
    int read();
    // The same, listing only the entries `keep` takes: a snapshot of what an operation looks
    // for, which then costs no memory for the thousands of other files.
    int read(const std::function<bool(std::string_view name)>& keep);
    // The same, `keep` told besides what list_directory() tells of each entry, so that a caller
    // can take what it wants of some entries itself and leave them out of the listing.
    int read_with(
        const std::function<bool(std::string_view name, bool regular, uint64_t inode)>& keep);
    // What find_file() answers for `name` while the directory is as it was read.
    std::string find(const std::string& name) const;
    // Every entry equal to `name` without regard to letter case, in byte order.
    std::vector<std::string> spellings(const std::string& name) const;
    bool contains(const std::string& name) const;
    // The entry find() would give for `name`, or nullptr when none has it in any letter case:
    // one look where contains() and find() take two.
    const std::string* lookup(const std::string& name) const;
    // Every entry whose name starts with `prefix` exactly as spelt, in byte order.
    std::vector<std::string> starting_with(std::string_view prefix) const;
    // The same, with what the listing read of that entry: whether it is a regular file (not a
    // link, a directory, or a kind the file system does not tell), and its inode number.
    const std::string* lookup(const std::string& name, bool& regular, uint64_t& inode) const;
    // As can_read_file() for a listed entry, from what the listing knows of its kind and one
    // check of the permission, where can_read_file() opens the file.
    bool can_read(const std::string& entry) const;
    // The entry is gone.
    void forget(const std::string& entry);

  private:
    struct Entry {
        std::string name;
        unsigned char kind;  // a dirent d_type
        uint64_t inode;
    };
    const Entry* entry_for(const std::string& name) const;
    std::unordered_multimap<uint64_t, Entry> by_folded_;  // by the hash of the folded name
};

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
    // Creates a new file under exactly `name`, for reading and writing; EEXIST when an entry of
    // that spelling is already there. Returns 0 or an errno value.
    int create_new(const std::string& name);
    bool is_open() const { return fd_ >= 0; }

    // Sets `length` to the current length in bytes. Returns 0 or an errno value.
    int size(int64_t& length) const;
    // Reads up to `count` bytes at 1-based `position` into `out` (shorter at end of file).
    // Returns 0 or an errno value.
    int read_at(int64_t position, size_t count, std::string& out) const;
    // The same into `count` bytes at `buffer`, which need not be cleared first, `got` set to
    // the bytes read: for a pass that reads a large file through one buffer again and again.
    int read_into(int64_t position, char* buffer, size_t count, size_t& got) const;
    // Writes all of `data` at 1-based `position`. Returns 0 or an errno value (ENOSPC when
    // the disk is full).
    int write_at(int64_t position, std::string_view data);
    // True while `name` (looked up with find_file) still names this open file: false once the
    // file was replaced by another under that name, or removed.
    bool is_named(const std::string& name) const;
    // True when both are open on one file (the same device and inode).
    bool is_same_file(const BinaryFile& other) const;
    // Sets `stamp_ns` to the file's status change time as its file system stamped it,
    // nanoseconds since 1970. Returns 0 or an errno value.
    int change_time_ns(int64_t& stamp_ns) const;
    // Stamps the file anew (its times set to now), napping a millisecond between tries, until
    // its status change time is later than `stamp_ns`: from then on every change to a file of
    // that file system is stamped later than `stamp_ns`. Returns 0, ETIMEDOUT when the clock of
    // the file system did not pass it within `patience`, or an errno value.
    int stamp_past(int64_t stamp_ns, std::chrono::milliseconds patience);
    // Cuts the file to `length` bytes. Returns 0 or an errno value.
    int truncate(int64_t length);
    // Waits until the file's data and length are on the disk. Returns 0 or an errno value.
    int sync();
    // Has the system start writing the file's data to the disk and returns without waiting, so
    // that a sync() later waits less: nothing is promised to be on the disk until then.
    void start_writeback();
    // Closes now; returns 0 or the errno value of close().
    int close();

  private:
    int fd_ = -1;
};

// An advisory fcntl record lock on the whole of a lock file, the kind that network file
// systems pass on to the server, so that door sessions and maintenance runs on several
// machines sharing one directory exclude one another too. It is an open-file-description lock:
// it belongs to this object, so a second FileLock on the same file waits for it in this
// process just as in another one, and it goes away with the process however that ends (a node
// that crashes never leaves the base locked). Released by release() or the destructor.
class FileLock {
  public:
    enum class Mode { kShared, kExclusive };

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock on `name` (created empty when missing), waiting at most `patience` for
    // other holders; `on_wait` runs once when the lock is not free at the first try. Returns
    // 0, EWOULDBLOCK when the patience ran out, or an errno value; nothing is held then.
    int take(const std::string& name, Mode mode, std::chrono::milliseconds patience,
             const std::function<void()>& on_wait = {});
    // One attempt, without waiting, at the lock of a file that must already exist (it is never
    // created here): 0, ENOENT when there is no such file, EWOULDBLOCK while another holder has
    // it, or an errno value.
    int take_existing(const std::string& name, Mode mode);
    bool held() const { return fd_ >= 0; }
    Mode mode() const { return mode_; }
    // True while `name` still names the locked file (it was not removed or replaced).
    bool is_named(const std::string& name) const;
    // Lets the next waiter in; nothing when not held.
    void release();

  private:
    int fd_ = -1;
    Mode mode_ = Mode::kShared;
};

// Deletes a board file. Returns 0 or an errno value.
int remove_file(const std::string& name);
// Renames a board file, replacing `to`. Returns 0 or an errno value.
int rename_file(const std::string& from, const std::string& to);
// True when `name` is a file that can be opened for reading now (not a directory).
bool can_read_file(const std::string& name);
// Waits until the data and length of the file `name` are on the disk. Returns 0 or an errno
// value.
int sync_file(const std::string& name);
// Makes the names created, renamed or removed in the current directory durable. Returns 0 or
// an errno value.
int sync_directory();

// A hook run before every operation that changes a file or a directory entry (create, write,
// truncate, flush, rename, remove). Tests install one to stop the process at each of these
// points in turn and check what a crash there leaves behind. None by default.
using ChangeHook = void (*)();
void set_change_hook(ChangeHook hook);
// Runs the hook, if one is set; every platform routine that changes a file calls it first.
void run_change_hook();
// A hook run just before a file or the directory is flushed to the disk (after the change
// hook), with the descriptor being flushed. Tests install one to play a power cut that loses
// what was written but not flushed. None by default.
using FlushHook = void (*)(int fd);
void set_flush_hook(FlushHook hook);

}  // namespace parcelon::platform
