// What changed in the current directory since a moment: for a check that reads the directory
// early, while a caller is still typing, and later wants only what changed since then.
#pragma once

#include <string>
#include <vector>

namespace parcelon::platform {

class DirectoryWatch {
  public:
    virtual ~DirectoryWatch() = default;

    // Starts watching the current directory afresh: what changed before is forgotten. False when
    // it cannot be watched so that every change is seen: no watch could be set up, or the
    // directory lies on a file system that other machines may change unseen (a network file
    // system); changes() is false then.
    virtual bool start() = 0;
    // Adds to `names` every name created, removed or moved in or out of the directory since
    // start() (a name may come more than once). False when the watch cannot tell: it was
    // never started, events were lost (its queue overflowed), or the directory itself was
    // removed, moved or unmounted; it stays false until the next start().
    virtual bool changes(std::vector<std::string>& names) = 0;
};

}  // namespace parcelon::platform
