/*
 * Holds the current directory open and deletes an entry only after one look at it shows a readable
 * file that is still the expected one. Both public removal calls supply their own test of sameness
 * to a shared routine. open() must succeed first, and the process must stay in that directory,
 * because the readability check goes by the current directory and not by the held descriptor.
 */
#include "platform/files/folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/files.h"

namespace parcelon::platform {

Folder::~Folder() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int Folder::open() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) {
        return errno;
    }
    device_ = st.st_dev;
    return 0;
}

int Folder::identify(const std::string& entry, FileIdentity& identity) const {
    struct stat st;
    if (fstatat(fd_, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    identity = identity_of(st);
    return 0;
}

// Readability is judged before sameness, so an unreadable file that also changed gives EACCES, not
// ESTALE. `same` receives the details of the entry itself, even for a link.
template <typename Same>
int Folder::remove_readable_if(const std::string& entry, Same same) {
    struct stat st;
    if (fstatat(fd_, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    // The owner's read bit decides for the owner; for anyone else (and for a link, which opens
    // what it points at) the system is asked.
    static const uid_t door_user = geteuid();  // the door never changes its user
    const bool owner_reads =
        S_ISREG(st.st_mode) && st.st_uid == door_user && (st.st_mode & S_IRUSR) != 0;
    if (S_ISDIR(st.st_mode) || (!owner_reads && !can_read_file(exact_name(entry)))) {
        return EACCES;
    }
    if (!same(st)) {
        return ESTALE;
    }
    run_change_hook();
    return unlinkat(fd_, entry.c_str(), 0) == 0 ? 0 : errno;
}

int Folder::remove_readable_if_same(const std::string& entry, const FileIdentity& expected) {
    return remove_readable_if(
        entry, [&expected](const struct stat& st) { return identity_of(st) == expected; });
}

int Folder::remove_readable_if_same(const std::string& entry, const ListedFile& expected) {
    return remove_readable_if(entry, [&expected](const struct stat& st) {
        const int64_t changed =
            static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
        // An inode number can be reused after a deletion, so the change time must also be no later
        // than the stamp: with a stamp of 5000000000, a change at 5000000001 gives ESTALE.
        return st.st_dev == expected.device && st.st_ino == expected.inode &&
               changed <= expected.stamp_ns;
    });
}

}  // namespace parcelon::platform
