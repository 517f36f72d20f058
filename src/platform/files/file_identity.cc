/*
 * Tells files apart by device, inode, size and modification time, and deletes or renames on that
 * footing. Board names are resolved by find_file() and the entry found is read with lstat(), while
 * the rename takes both names as spelt.
 */
#include "platform/files/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files/files.h"

namespace parcelon::platform {

namespace {

int identify_entry(const std::string& entry, FileIdentity& identity) {
    struct stat st;
    if (lstat(entry.c_str(), &st) != 0) {
        return errno;
    }
    identity = identity_of(st);
    return 0;
}

}  // namespace

FileIdentity identity_of(const struct ::stat& status) {
    FileIdentity identity;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = status.st_size;
    // Widened before multiplying, so the product is formed in 64 bits: 2 s and 5 ns give
    // 2,000,000,005.
    identity.mtime_ns =
        static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    return identity;
}

int identify_file(const std::string& name, FileIdentity& identity) {
    // Cleared first, so a failed lookup leaves zeros and not the identity of an earlier file.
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
    // Resolved once: the entry compared and the entry unlinked have the same spelling.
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

int rename_without_replacing(const std::string& from, const std::string& to) {
    run_change_hook();
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // Just these two errors lead to the fallback; others, EEXIST among them, are the answer.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without the no-replace rename: a hard link never replaces a file either.
    if (link(from.c_str(), to.c_str()) != 0) {
        return errno;
    }
    // The old name goes only after the new one exists, so the file keeps at least one name
    // throughout.
    return unlink(from.c_str()) == 0 ? 0 : errno;
}

}  // namespace parcelon::platform
