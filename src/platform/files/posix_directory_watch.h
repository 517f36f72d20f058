// DirectoryWatch through inotify, used only on the local file systems where every change to the
// directory, whichever process or mount makes it, passes the kernel that reports it.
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
    void stop();

    int fd_ = -1;
    bool lost_ = false;
};

}  // namespace parcelon::platform
