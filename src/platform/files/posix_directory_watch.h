// DirectoryWatch through inotify, used only on the local file systems where every change to the
// directory, whichever process or mount makes it, passes the kernel that reports it. One
// inotify instance serves every start() for as long as the object lives: closing one makes the
// system wait for its readers, some milliseconds, which no caller should wait for.
#pragma once

#include <string>
#include <vector>

#include "platform/files/directory_watch.h"

namespace parcelon::platform {

class PosixDirectoryWatch : public DirectoryWatch {
  public:
    PosixDirectoryWatch() = default;
    ~PosixDirectoryWatch() override;
    PosixDirectoryWatch(const PosixDirectoryWatch&) = delete;
    PosixDirectoryWatch& operator=(const PosixDirectoryWatch&) = delete;

    bool start() override;
    bool changes(std::vector<std::string>& names) override;

  private:
    // Reads what is queued; false when the watch can no longer tell.
    bool read_events(std::vector<std::string>* names);
    void forget_watch();

    int fd_ = -1;
    int watch_ = -1;  // the watch of the directory started last
    bool lost_ = true;
};

}  // namespace parcelon::platform
