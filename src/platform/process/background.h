// Work that runs on a thread of its own while the door goes on: a look through files that no
// prompt should wait for. The work may touch only its own descriptors and memory. Signals stay
// with the door's own thread. Nothing may fork while the work runs, since a child would inherit
// its descriptors and a half-held allocator; whoever starts it waits for it before any program
// is started.
#pragma once

#include <functional>
#include <thread>

namespace parcelon::platform {

class Background {
  public:
    Background() = default;
    // Waits for the work.
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Starts `work`. False when no thread could be had: the work does not run then (work meant
    // to go on beside the caller would hold the caller up instead).
    bool start(std::function<void()> work);
    // Returns once the work is done (at once when none was started).
    void wait();

  private:
    std::thread thread_;
};

}  // namespace parcelon::platform
