// A claim on a name that door sessions on several nodes, also on machines sharing the
// directory over a network file system, may want at the same time: a small file of that name
// under an exclusive record lock for as long as the claim lasts. The lock goes with its
// process however that ends, so a claim file whose lock is free was left by a holder that
// died, and is taken over by the next one who asks.
#pragma once

#include <string>
#include <string_view>

namespace parcelon::platform {

class ClaimFile {
  public:
    ClaimFile() = default;
    ~ClaimFile();
    ClaimFile(const ClaimFile&) = delete;
    ClaimFile& operator=(const ClaimFile&) = delete;

    // Claims `name` (the file's exact name): creates it, or takes over one a dead holder left,
    // and locks it. `left` receives what that holder had recorded (empty for a new claim).
    // Returns 0, EBUSY while a live holder has the claim (nothing is held then), or an errno
    // value.
    int take(const std::string& name, std::string& left);
    bool held() const { return fd_ >= 0; }
    // Replaces what the claim file records, for a holder that takes it over after a crash.
    // Returns 0 or an errno value.
    int record(std::string_view contents);
    // Removes the claim file and lets go of the lock; nothing when nothing is held.
    void release();

  private:
    int fd_ = -1;
    std::string name_;
};

}  // namespace parcelon::platform
