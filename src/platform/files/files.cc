/*
 * Resolves board file names without regard to letter case, then reads, writes, locks, renames,
 * deletes and flushes the files found. A name goes through find_file to a real spelling before the
 * system call, except where an exact spelling is required; DirectoryNames answers the same
 * question from one directory pass kept in a hash map. BinaryFile and FileLock each own one
 * descriptor, with -1 meaning none, and drop the old one before taking another. The two hooks are
 * shared by the whole process: BinaryFile's writers and the remove, rename and sync routines run
 * the change hook before they act.
 */
#include "platform/files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/clock/lock_naps.h"
#include "platform/files/any_case.h"
#include "platform/files/write_all.h"

namespace parcelon::platform {

namespace {

// Plain globals without a lock, so a hook has to be set or cleared while no other thread is inside
// these routines. Null means no hook.
ChangeHook change_hook = nullptr;
FlushHook flush_hook = nullptr;

void changing() {
    if (change_hook != nullptr) {
        change_hook();
    }
}

void flushing(int fd) {
    if (flush_hook != nullptr) {
        flush_hook(fd);
    }
}

}  // namespace

void set_change_hook(ChangeHook hook) {
    change_hook = hook;
}

void run_change_hook() {
    changing();
}

void set_flush_hook(FlushHook hook) {
    flush_hook = hook;
}

// Bytes are compared unsigned and only a-z is folded, so 'b' (98) becomes 66 and matches 'B',
// while an accented UTF-8 letter matches only the same bytes. The locale plays no part.
// folded_hash must fold exactly alike, or DirectoryNames would search under the wrong hash.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    auto upper = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; };
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) {
            return false;
        }
    }
    return true;
}

namespace {

// Hands every entry of the current directory but . and .. to `visit` with its d_type and
// inode number, in one pass; 0 or the errno value of opening the directory. A visit that
// returns a bool ends the pass with false (ECANCELED).
template <typename Visit>
int each_entry(Visit visit) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("."), closedir);
    if (!dir) {
        return errno;
    }
    while (dirent* entry = readdir(dir.get())) {
        // This view points into readdir's own buffer, which the next call may overwrite. A visitor
        // that keeps a name has to copy it, as find_file and read_with do.
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const auto inode = static_cast<uint64_t>(entry->d_ino);
        // Chosen at compile time from the visitor's return type: a void visitor has no result to
        // test and sees the whole listing.
        if constexpr (std::is_same_v<decltype(visit(name, entry->d_type, inode)), bool>) {
            if (!visit(name, entry->d_type, inode)) {
                return ECANCELED;
            }
        } else {
            visit(name, entry->d_type, inode);
        }
    }
    return 0;
}

// An empty name counts as a path too, so find_file hands it back without searching the directory.
bool is_path(const std::string& name) {
    return name.empty() || name.find('/') != std::string::npos;
}

// Uses lstat, so a symbolic link whose target is gone still counts as an existing name.
bool exists_exactly(const std::string& name) {
    struct stat st;
    return lstat(name.c_str(), &st) == 0;
}

}  // namespace

std::string find_file(const std::string& name) {
    if (is_path(name) || exists_exactly(name)) {
        return name;
    }
    if (case_check_for(name) == CaseCheck::kLookUp) {
        std::string found = first_spelling_there(name);
        return found.empty() ? name : found;
    }
    // The listing comes in no particular order, so the smallest match is tracked: with Budget.zip
    // and budget.zip present, BUDGET.ZIP gives Budget.zip, as 'B' sorts before 'b'. If the
    // directory cannot be opened, nothing matches and the name comes back unchanged, leaving the
    // caller's own system call to report the trouble.
    std::string best;
    each_entry([&](std::string_view candidate, unsigned char, uint64_t) {
        if (equal_ignoring_case(candidate, name) && (best.empty() || candidate < best)) {
            best = candidate;
        }
    });
    return best.empty() ? name : best;
}

// The added "./" puts a slash in the name, which is_path() recognises, so find_file returns it
// before any lookup.
std::string exact_name(const std::string& name) {
    return is_path(name) ? name : "./" + name;
}

uint64_t folded_hash(std::string_view name) {
    uint64_t hash = 14695981039346656037ull;  // 64-bit FNV-1a
    for (const char byte : name) {
        // Without this cast a byte above 127 could be sign-extended where char is signed, and
        // would then disturb the upper bits of the hash.
        const unsigned char c = static_cast<unsigned char>(byte);
        hash = (hash ^ ((c >= 'a' && c <= 'z') ? c - 32 : c)) * 1099511628211ull;
    }
    return hash;
}

int list_directory(
    const std::function<void(std::string_view name, bool regular, uint64_t inode)>& visit) {
    return each_entry([&visit](std::string_view name, unsigned char kind, uint64_t inode) {
        visit(name, kind == DT_REG, inode);
    });
}

int DirectoryNames::read() {
    return read([](std::string_view) { return true; });
}

int DirectoryNames::read(const std::function<bool(std::string_view name)>& keep) {
    return read_with([&keep](std::string_view name, bool, uint64_t) { return keep(name); });
}

// Both read() forms end here. The old snapshot is dropped first, so a failed read leaves an empty
// listing rather than a stale one. `keep` runs while the directory is still being read, and
// returning false skips that entry without ending the pass.
int DirectoryNames::read_with(
    const std::function<bool(std::string_view name, bool regular, uint64_t inode)>& keep) {
    by_folded_.clear();
    const int result =
        each_entry([this, &keep](std::string_view name, unsigned char kind, uint64_t inode) {
            if (keep(name, kind == DT_REG, inode)) {
                by_folded_.emplace(folded_hash(name), Entry{std::string(name), kind, inode});
            }
        });
    if (result != 0) {
        by_folded_.clear();
    }
    return result;
}

std::vector<std::string> DirectoryNames::spellings(const std::string& name) const {
    std::vector<std::string> found;
    const auto [first, last] = by_folded_.equal_range(folded_hash(name));
    // Names with different letters may share a hash, so each candidate is compared before it is
    // taken.
    for (auto it = first; it != last; ++it) {
        if (equal_ignoring_case(it->second.name, name)) {
            found.push_back(it->second.name);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string DirectoryNames::find(const std::string& name) const {
    if (is_path(name)) {
        return name;
    }
    const std::string* best = lookup(name);
    return best == nullptr ? name : *best;
}

// Settles find(), contains() and both lookup() forms by find_file's rule: an exact spelling wins
// at once, otherwise the smallest match in byte order. The pointer leads into the map and dies
// when that entry is forgotten or the directory is read again.
const DirectoryNames::Entry* DirectoryNames::entry_for(const std::string& name) const {
    const Entry* best = nullptr;
    const auto [first, last] = by_folded_.equal_range(folded_hash(name));
    for (auto it = first; it != last; ++it) {
        const Entry& entry = it->second;
        if (entry.name == name) {
            return &entry;
        }
        if (!equal_ignoring_case(entry.name, name)) {
            continue;
        }
        if (best == nullptr || entry.name < best->name) {
            best = &entry;
        }
    }
    return best;
}

const std::string* DirectoryNames::lookup(const std::string& name) const {
    const Entry* entry = entry_for(name);
    return entry == nullptr ? nullptr : &entry->name;
}

// When nothing matches, `regular` becomes false and `inode` 0, so neither keeps a value from an
// earlier call.
const std::string* DirectoryNames::lookup(const std::string& name, bool& regular,
                                          uint64_t& inode) const {
    const Entry* entry = entry_for(name);
    regular = entry != nullptr && entry->kind == DT_REG;
    inode = entry == nullptr ? 0 : entry->inode;
    return entry == nullptr ? nullptr : &entry->name;
}

std::vector<std::string> DirectoryNames::starting_with(std::string_view prefix) const {
    std::vector<std::string> found;
    // The hash covers the whole name and cannot narrow a prefix search, so this walks the full
    // listing.
    for (const auto& [hash, entry] : by_folded_) {
        if (entry.name.starts_with(prefix)) {
            found.push_back(entry.name);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool DirectoryNames::contains(const std::string& name) const {
    return entry_for(name) != nullptr;
}

bool DirectoryNames::can_read(const std::string& entry) const {
    const auto [first, last] = by_folded_.equal_range(folded_hash(entry));
    for (auto it = first; it != last; ++it) {
        if (it->second.name != entry) {
            continue;
        }
        if (it->second.kind == DT_REG) {
            // AT_EACCESS checks with the effective user, the one open() would be judged by; a
            // plain access check would use the real user.
            return faccessat(AT_FDCWD, entry.c_str(), R_OK, AT_EACCESS) == 0;
        }
        // A directory never; a link, or a kind the file system does not tell, as it opens.
        return it->second.kind != DT_DIR && can_read_file(exact_name(entry));
    }
    return false;
}

// Takes out only the exact spelling, so other spellings of the name stay listed. It returns right
// after the erase because the iterator is no longer valid.
void DirectoryNames::forget(const std::string& entry) {
    const auto [first, last] = by_folded_.equal_range(folded_hash(entry));
    for (auto it = first; it != last; ++it) {
        if (it->second.name == entry) {
            by_folded_.erase(it);
            return;
        }
    }
}

namespace {

// True while `name` (looked up with find_file) names the file open on `fd`.
bool names_open_file(int fd, const std::string& name) {
    struct stat open_file;
    struct stat named;
    return fd >= 0 && fstat(fd, &open_file) == 0 && stat(find_file(name).c_str(), &named) == 0 &&
           open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

}  // namespace

BinaryFile::~BinaryFile() {
    close();
}

// The source is left at -1, so its destructor does not close the descriptor that moved here.
BinaryFile::BinaryFile(BinaryFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

int BinaryFile::open(const std::string& name, bool create) {
    close();
    if (create) {
        changing();
    }
    int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
    // Looking the name up even when creating means a request for BUDGET.ZIP opens an existing
    // budget.zip instead of making a second file beside it.
    fd_ = ::open(find_file(name).c_str(), flags, 0666);
    return fd_ < 0 ? errno : 0;
}

int BinaryFile::open_read(const std::string& name) {
    close();
    fd_ = ::open(find_file(name).c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ < 0 ? errno : 0;
}

int BinaryFile::create_new(const std::string& name) {
    close();
    changing();
    // No find_file here: only the exact spelling can collide. O_EXCL makes the check and the
    // creation one step, and refuses a symbolic link as well.
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd_ < 0 ? errno : 0;
}

bool BinaryFile::is_named(const std::string& name) const {
    return names_open_file(fd_, name);
}

bool BinaryFile::is_same_file(const BinaryFile& other) const {
    struct stat mine;
    struct stat theirs;
    return fd_ >= 0 && other.fd_ >= 0 && fstat(fd_, &mine) == 0 && fstat(other.fd_, &theirs) == 0 &&
           mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

int BinaryFile::size(int64_t& length) const {
    length = 0;
    struct stat st;
    if (fd_ < 0) {
        return EBADF;
    }
    if (fstat(fd_, &st) != 0) {
        return errno;
    }
    length = st.st_size;
    return 0;
}

// `out` is grown to `count` before reading, so that much memory is needed even near the end of the
// file; it is then cut to the bytes read, or emptied on an error.
int BinaryFile::read_at(int64_t position, size_t count, std::string& out) const {
    out.clear();
    if (position < 1) {
        return EINVAL;
    }
    out.resize(count);
    size_t done = 0;
    const int result = read_into(position, out.data(), count, done);
    out.resize(result == 0 ? done : 0);
    return result;
}

int BinaryFile::read_into(int64_t position, char* buffer, size_t count, size_t& got) const {
    got = 0;
    if (position < 1) {
        return EINVAL;
    }
    while (got < count) {
        // pread may return less than asked, so the loop goes on from where it stopped: for
        // position 101 and count 50, a first read of 20 bytes at offset 100 is followed by one for
        // 30 at offset 120. The descriptor's own offset is not moved.
        const ssize_t n = pread(fd_, buffer + got, count - got, position - 1 + got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int err = errno;
            // A failure after some bytes arrived reports none, so `got` counts only when the
            // result is 0.
            got = 0;
            return err;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    return 0;
}

int BinaryFile::write_at(int64_t position, std::string_view data) {
    if (position < 1) {
        return EINVAL;
    }
    changing();
    return write_all(fd_, data, position - 1);
}

int BinaryFile::change_time_ns(int64_t& stamp_ns) const {
    stamp_ns = 0;
    struct stat st;
    if (fstat(fd_, &st) != 0) {
        return errno;
    }
    // The seconds are widened first so that the product is 64-bit: 2 s and 5 ns give 2000000005.
    stamp_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    return 0;
}

int BinaryFile::stamp_past(int64_t stamp_ns, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The file's last change may be stamped past it already; a file system that stamps a
    // change to a file whose times were looked at with the fine clock passes it at once.
    for (bool first = true;; first = false) {
        int64_t stamped = 0;
        const int result = change_time_ns(stamped);
        if (result != 0) {
            return result;
        }
        // Tested before the deadline, so a file already stamped late enough succeeds even with
        // zero patience, and is not touched.
        if (stamped > stamp_ns) {
            return 0;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return ETIMEDOUT;
        }
        // The first stamp is made without a nap; later rounds give the file system's clock a
        // millisecond to move on.
        if (!first) {
            poll(nullptr, 0, 1);
        }
        changing();
        // A status change time cannot be set directly; setting the other two times to now makes
        // the file system renew it.
        if (futimens(fd_, nullptr) != 0) {
            return errno;
        }
    }
}

int BinaryFile::truncate(int64_t length) {
    changing();
    // A `length` beyond the present end extends the file with zero bytes.
    return ftruncate(fd_, length) == 0 ? 0 : errno;
}

void BinaryFile::start_writeback() {
#ifdef SYNC_FILE_RANGE_WRITE
    sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint: a failure is the sync's to tell
#endif
}

int BinaryFile::sync() {
    changing();
    // This hook comes after the change hook and before fsync, while the data may still be
    // unflushed; sync_directory keeps the same order.
    flushing(fd_);
    int rc = 0;
    while ((rc = fsync(fd_)) != 0 && errno == EINTR) {
    }
    return rc == 0 ? 0 : errno;
}

int BinaryFile::close() {
    if (fd_ < 0) {
        return 0;
    }
    // fd_ is cleared before the result is known, so a failed close is not tried again: the number
    // may already belong to another file. The destructor discards this result, so a caller who
    // needs it calls close() itself.
    int rc = ::close(std::exchange(fd_, -1));
    return rc == 0 ? 0 : errno;
}

FileLock::~FileLock() {
    release();
}

namespace {

// One attempt at the lock: 0, EAGAIN while another holder has it, or an errno value. Falls
// back to a classic process-owned lock where the kernel or file system has no
// open-file-description locks.
int try_lock(int fd, FileLock::Mode mode) {
    // The braces zero the whole structure, including l_pid, which must be 0 for the
    // open-file-description commands.
    struct flock range {};
    range.l_type = mode == FileLock::Mode::kExclusive ? F_WRLCK : F_RDLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;  // the whole file, however long it grows
    int rc = 0;
    while ((rc = fcntl(fd, F_OFD_SETLK, &range)) != 0 && errno == EINTR) {
    }
    if (rc != 0 && errno == EINVAL) {
        while ((rc = fcntl(fd, F_SETLK, &range)) != 0 && errno == EINTR) {
        }
    }
    if (rc == 0) {
        return 0;
    }
    // Either value may mean that another holder has the lock, so callers need to test only EAGAIN.
    return (errno == EACCES || errno == EAGAIN) ? EAGAIN : errno;
}

}  // namespace

int FileLock::take(const std::string& name, Mode mode, std::chrono::milliseconds patience,
                   const std::function<void()>& on_wait) {
    release();
    const int fd = ::open(find_file(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno;
    }
    // The clock starts before the first attempt, so time spent in `on_wait` counts against the
    // patience.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    LockNaps naps;
    int result = try_lock(fd, mode);
    if (result == EAGAIN && on_wait) {
        on_wait();
    }
    while (result == EAGAIN) {
        // Rounded up, so 0.4 ms left still allows a nap of 1 ms and one more try instead of ending
        // early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result = EWOULDBLOCK;
            // On Linux EWOULDBLOCK equals EAGAIN, so the loop condition alone would not stop here.
            break;
        }
        poll(nullptr, 0, static_cast<int>(std::min<int64_t>(naps.next(), left.count())));
        result = try_lock(fd, mode);
    }
    if (result != 0) {
        ::close(fd);
        return result;
    }
    // The descriptor is stored only once the lock is held, which keeps held() false on the failure
    // paths.
    fd_ = fd;
    mode_ = mode;
    return 0;
}

int FileLock::take_existing(const std::string& name, Mode mode) {
    release();
    // A shared lock needs only reading, so a file the user may not write can still be probed.
    const int access = mode == Mode::kShared ? O_RDONLY : O_RDWR;
    const int fd = ::open(find_file(name).c_str(), access | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const int result = try_lock(fd, mode);
    if (result != 0) {
        ::close(fd);
        return result == EAGAIN ? EWOULDBLOCK : result;
    }
    fd_ = fd;
    mode_ = mode;
    return 0;
}

bool FileLock::is_named(const std::string& name) const {
    return names_open_file(fd_, name);
}

// Unlocks before closing: a child forked while the lock was held shares the open file
// description, and closing alone would leave the lock held until that child ends.
void FileLock::release() {
    if (fd_ < 0) {
        return;
    }
    struct flock range {};
    range.l_type = F_UNLCK;
    range.l_whence = SEEK_SET;
    // Follows the same fallback as try_lock, so a process-owned lock is also undone by its own
    // kind of call.
    if (fcntl(fd_, F_OFD_SETLK, &range) != 0 && errno == EINVAL) {
        fcntl(fd_, F_SETLK, &range);
    }
    ::close(std::exchange(fd_, -1));
}

int remove_file(const std::string& name) {
    changing();
    return unlink(find_file(name).c_str()) == 0 ? 0 : errno;
}

// The target is looked up too: renaming to BUDGET.ZIP where budget.zip exists replaces that file,
// and the result keeps the lower-case name.
int rename_file(const std::string& from, const std::string& to) {
    changing();
    std::string target = find_file(to);
    return rename(find_file(from).c_str(), target.c_str()) == 0 ? 0 : errno;
}

bool can_read_file(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer.
    int fd = ::open(find_file(name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    // A directory can be opened for reading as well, so the type has to be checked; other kinds
    // pass.
    bool regular = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return regular;
}

// fsync works through a read-only descriptor and covers what was written through others. A close
// error is reported only if the sync succeeded.
int sync_file(const std::string& name) {
    BinaryFile file;
    int result = file.open_read(name);
    if (result == 0) {
        result = file.sync();
    }
    return result != 0 ? result : file.close();
}

int sync_directory() {
    changing();
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    flushing(fd);
    int rc = 0;
    while ((rc = fsync(fd)) != 0 && errno == EINTR) {
    }
    // Saved before the close below, which could overwrite errno.
    const int err = rc == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

}  // namespace parcelon::platform
