// The sysop's keyboard on Linux: the bytes of the local terminal, read without waiting and
// turned into PC keys. Keys without a character code (arrows, Home, End, Page Up/Down, Insert,
// Delete, F1-F10, Alt and a letter) come as byte 0 followed by their PC scan code; DEL (127)
// is backspace (8); Enter is a carriage return, whether the terminal sends it so or as a line
// feed; an escape sequence the keyboard does not know is dropped whole. Alt and a
// letter is ESC and the letter arriving together, as terminals send it; ESC and a letter
// typed apart stay the Escape key and the letter.
#pragma once

#include <termios.h>

#include <string>

#include "platform/console/keyboard.h"

namespace parcelon::platform {

class PosixKeyboard : public Keyboard {
  public:
    // Reads keys from `fd` (normally 0, the terminal the door was started from) when it is a
    // terminal. With `enabled` false (the terminal is the caller's line) no key is ever read. A terminal is
    // switched to key-at-a-time input without echo until the keyboard is destroyed.
    PosixKeyboard(int fd, bool enabled);
    ~PosixKeyboard() override;
    PosixKeyboard(const PosixKeyboard&) = delete;
    PosixKeyboard& operator=(const PosixKeyboard&) = delete;

    std::string read_key() override;
    int wait_fd() const override { return live() ? fd_ : -1; }
    bool attended() const override { return live() && terminal_; }

    // The terminal turned out to be the caller's line: no key is read from it any more (its
    // settings still come back when the keyboard is destroyed).
    void turn_off() {
        enabled_ = false;
        buffer_.clear();
        head_ = 0;
    }

    // True while bytes already read from the terminal wait in the keyboard's own buffer.
    bool has_buffered() const { return head_ < buffer_.size(); }

  private:
    bool live() const { return enabled_ && terminal_ && !closed_ && fd_ >= 0; }
    // Reads what the terminal holds, waiting at most `timeout_ms`.
    void fill(int timeout_ms);

    int fd_;
    bool enabled_;
    bool terminal_ = false;
    bool closed_ = false;  // end of file or a read error: the terminal is gone
    bool saved_ = false;
    termios original_{};
    std::string buffer_;
    size_t head_ = 0;
};

}  // namespace parcelon::platform
