#include "terminal/caller_keys.h"

#include <utility>

namespace parcelon {

namespace {

constexpr unsigned char kBel = 7;
constexpr unsigned char kBackspace = 8;
constexpr unsigned char kLineFeed = 10;
constexpr unsigned char kEnter = 13;
constexpr unsigned char kCan = 24;
constexpr unsigned char kSub = 26;
constexpr unsigned char kEsc = 27;
constexpr unsigned char kDel = 127;
// Telnet: IAC, the command bytes that take an option byte, SB and SE.
constexpr unsigned char kIac = 255;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;

Key typed(unsigned char byte) {
    if (byte == kEnter) {
        return {Key::Kind::kEnter};
    }
    if (byte == kBackspace) {
        return {Key::Kind::kErase};
    }
    if (byte >= 32 && byte <= 126) {
        return {Key::Kind::kChar, static_cast<char>(byte)};
    }
    return {};
}

}  // namespace

Key CallerKeys::ground(unsigned char byte) {
    if (byte == kEsc) {
        state_ = State::kEscape;
        return {};
    }
    if (byte == kIac) {
        state_ = State::kTelnetCommand;
        return {};
    }
    if (byte == kDel) {
        return {Key::Kind::kErase};
    }
    return typed(byte);
}

bool CallerKeys::in_telnet_command(unsigned char byte) {
    if (state_ == State::kTelnetCommand && byte < kSe) {
        state_ = State::kGround;  // no command: the 255 was dropped alone
        return false;
    }
    return state_ == State::kTelnetCommand || state_ == State::kTelnetOption ||
           state_ == State::kTelnetSub || state_ == State::kTelnetSubIac;
}

// Within a telnet command every byte is the command's, LF and CAN too.
Key CallerKeys::telnet(unsigned char byte) {
    switch (state_) {
        case State::kTelnetCommand:
            state_ = byte == kSb                    ? State::kTelnetSub
                     : byte >= kWill && byte < kIac ? State::kTelnetOption
                                                    : State::kGround;
            return {};
        case State::kTelnetSub:
            if (byte == kIac) {
                state_ = State::kTelnetSubIac;
            }
            return {};
        case State::kTelnetSubIac:
            // IAC IAC is a 255 of the subnegotiation's data; IAC SE, or anything else, ends it.
            state_ = byte == kIac ? State::kTelnetSub : State::kGround;
            return {};
        default:  // the option byte
            state_ = State::kGround;
            return {};
    }
}

Key CallerKeys::take(unsigned char byte) {
    if (in_telnet_command(byte)) {
        // A command leaves the CR-then-LF pairing of what was typed around it as it was.
        return telnet(byte);
    }
    const bool after_cr = std::exchange(after_cr_, byte == kEnter);
    if (byte == kLineFeed && state_ == State::kGround) {
        return after_cr ? Key{} : Key{Key::Kind::kEnter};
    }
    if (byte == kCan) {
        state_ = State::kFrame;
        return {};
    }
    if (state_ == State::kGround) {
        return ground(byte);
    }
    if (state_ == State::kFrame) {
        if (byte == kEnter) {
            state_ = State::kGround;
        }
        return {};
    }
    if (state_ == State::kString) {
        // A string's text is anything at all, UTF-8 and controls included, up to its end.
        // ESC ends it and begins the sequence that is normally ST (ESC \).
        if (byte == kEsc) {
            state_ = State::kEscape;
        } else if (byte == kBel || byte == kSub) {
            state_ = State::kGround;
        }
        return {};
    }
    if (byte == kEsc) {
        state_ = State::kEscape;
        return {};
    }
    if (byte == kSub) {
        state_ = State::kGround;
        return {};
    }
    if (byte < 32) {
        state_ = State::kGround;
        return ground(byte);
    }
    if (byte == kDel) {
        return {};  // padding within a sequence
    }
    if (byte > kDel) {
        state_ = State::kGround;  // no sequence goes on with such a byte
        return {};
    }
    switch (state_) {
        case State::kEscape:
            if (byte == '[') {
                state_ = State::kControlSequence;
                return {};
            }
            if (byte == 'N' || byte == 'O') {
                state_ = State::kShift;
                return {};
            }
            if (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_') {
                state_ = State::kString;
                return {};
            }
            [[fallthrough]];
        case State::kEscapeIntermediate:
            state_ = byte < '0' ? State::kEscapeIntermediate : State::kGround;
            return {};
        default:
            // Parameters and intermediates 32-63 go on; 64-126 is the final byte. A shifted
            // key is one final byte, after the parameters some terminals put before it.
            if (byte >= '@') {
                state_ = State::kGround;
            }
            return {};
    }
}

Key local_key(std::string_view key) {
    if (key.size() != 1) {
        return {};
    }
    return typed(static_cast<unsigned char>(key.front()));
}

}  // namespace parcelon
