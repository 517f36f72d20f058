// The sysop's local keyboard.
#pragma once

#include <string>

namespace parcelon::platform {

class Keyboard {
  public:
    virtual ~Keyboard() = default;
    // Returns at once: one key as one byte, or byte 0 and a scan code for a key without a
    // character code, or the empty text when no key is waiting.
    virtual std::string read_key() = 0;
    // A descriptor that becomes readable when a key is typed; -1 if none.
    virtual int wait_fd() const = 0;
    // False when no one sits at the console (no terminal: a board event or cron); then no key
    // will ever come and a dialogue must not wait for Enter.
    virtual bool attended() const = 0;
};

}  // namespace parcelon::platform
