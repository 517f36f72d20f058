// The folder of the board's files (the current directory), held open for an operation that
// looks at and deletes many of its entries: each call names the entry within the folder, as rm
// does, rather than by a path.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/file_identity.h"

namespace parcelon::platform {

class Folder {
  public:
    Folder() = default;
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Opens the current directory. Returns 0 or an errno value.
    int open();
    // The folder's device: that of every file in it but a mount point.
    uint64_t device() const { return device_; }

    // The identity of the entry `entry`, exactly as spelt (a symbolic link taken as itself).
    // Returns 0 or an errno value (ENOENT when there is none).
    int identify(const std::string& entry, FileIdentity& identity) const;
    // Deletes the entry `entry`, exactly as spelt, only while it is a file the door can read
    // (a purge deletes only what it would find, as FEXIST does) and still the file `expected`.
    // Returns 0, ENOENT when nothing has that name, EACCES when it cannot be read or is a
    // directory, ESTALE when another file (or this one changed) stands under it now, both left
    // as they are, or another errno value. One look at the file answers it all for a file of the
    // door's own user; for anyone else's, and for a link, the system is asked besides.
    int remove_readable_if_same(const std::string& entry, const FileIdentity& expected);
    int remove_readable_if_same(const std::string& entry, const ListedFile& expected);

  private:
    template <typename Same>
    int remove_readable_if(const std::string& entry, Same same);

    int fd_ = -1;
    uint64_t device_ = 0;
};

}  // namespace parcelon::platform
