#include "platform/files/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files/files.h"

namespace parcelon::platform {

namespace {

void identity_of(const struct stat& st, FileIdentity& identity) {
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.size = st.st_size;
    identity.mtime_ns =
        static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

int identify_entry(const std::string& entry, FileIdentity& identity) {
    struct stat st;
    if (lstat(entry.c_str(), &st) != 0) {
        return errno;
    }
    identity_of(st, identity);
    return 0;
}

}  // namespace

int identify_file(const std::string& name, FileIdentity& identity) {
    identity = {};
    if (name.empty()) {
        return ENOENT;
    }
    return identify_entry(find_file(name), identity);
}

bool is_plain_file(const std::string& name) {
    struct stat st;
    return !name.empty() && lstat(find_file(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int remove_if_same(const std::string& name, const FileIdentity& expected) {
    const std::string entry = find_file(name);
    FileIdentity found;
    const int result = identify_entry(entry, found);
    if (result != 0) {
        return result;
    }
    if (found != expected) {
        return ESTALE;
    }
    run_change_hook();
    return unlink(entry.c_str()) == 0 ? 0 : errno;
}

int remove_readable_if_same(const std::string& name, const FileIdentity& expected) {
    const std::string entry = find_file(name);
    struct stat st;
    if (lstat(entry.c_str(), &st) != 0) {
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
    FileIdentity found;
    identity_of(st, found);
    if (found != expected) {
        return ESTALE;
    }
    run_change_hook();
    return unlink(entry.c_str()) == 0 ? 0 : errno;
}

int rename_without_replacing(const std::string& from, const std::string& to) {
    run_change_hook();
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without the no-replace rename: a hard link never replaces a file either.
    if (link(from.c_str(), to.c_str()) != 0) {
        return errno;
    }
    return unlink(from.c_str()) == 0 ? 0 : errno;
}

}  // namespace parcelon::platform
