// The caller's bytes a line has received and the door has not read yet. At most 64 KiB of them
// wait; what arrives beyond that before the door reads is dropped, as a serial port drops what
// overruns its buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace parcelon::platform {

class ReceivedBytes {
  public:
    static constexpr size_t kLimit = 64 * 1024;

    bool empty() const { return head_ == bytes_.size(); }
    // How many wait, as a line's data_waiting() counts them: at most 32,767.
    int waiting() const {
        const size_t waiting = bytes_.size() - head_;
        return waiting > 0x7fff ? 0x7fff : static_cast<int>(waiting);
    }
    // Keeps what fits of `bytes`.
    void append(const char* bytes, size_t size) {
        forget_read();
        bytes_.append(bytes, std::min(kLimit - std::min(kLimit, bytes_.size()), size));
    }
    void push(char byte) {
        if (bytes_.size() - head_ < kLimit) {
            bytes_.push_back(byte);
        }
    }
    // The next byte (0-255), or -1 when none waits.
    int take_byte() {
        if (empty()) {
            return -1;
        }
        const int byte = static_cast<unsigned char>(bytes_[head_++]);
        if (empty()) {
            clear();
        }
        return byte;
    }
    // Moves up to `room` of the waiting bytes into `into`; how many it moved.
    size_t take(char* into, size_t room) {
        const size_t taken = std::min(room, bytes_.size() - head_);
        std::memcpy(into, bytes_.data() + head_, taken);
        head_ += taken;
        if (empty()) {
            clear();
        }
        return taken;
    }
    void clear() {
        bytes_.clear();
        head_ = 0;
    }
    // Lets go of the bytes already read, before more arrive.
    void forget_read() {
        if (head_ > 0) {
            bytes_.erase(0, head_);
            head_ = 0;
        }
    }

  private:
    std::string bytes_;
    size_t head_ = 0;  // bytes_ before it have been read
};

}  // namespace parcelon::platform
