// What the bytes a caller's terminal sends mean as keys of a line being typed, one byte at a
// time, so that a paste or a burst of fast typing counts exactly as the same keys typed slowly.
#pragma once

#include <string_view>

namespace parcelon {

struct Key {
    enum class Kind { kNone, kChar, kErase, kEnter };
    Kind kind = Kind::kNone;
    char c = 0;  // kChar: the character, 32-126
};

// What an erase key does to a screen: back over the last character, blank it, back again.
inline constexpr std::string_view kErase = "\x08 \x08";

// The caller's line, byte by byte. CR is Enter, and so is an LF that does not follow a CR
// (what a telnet client in line mode or netcat sends for Enter); the LF or NUL that follows a
// CR from a telnet client is that Enter's second half, passed over whichever read or prompt it
// arrives in. BS and DEL both erase (DEL is what most terminals send for the backspace key);
// 32-126 are characters. Every other byte types nothing: NUL, the other C0 controls and
// 128-255. Bytes 128-159 are dropped, not taken as eight-bit CSI or ST: in UTF-8 they are the
// second bytes of letters (0xC5 0x9B is U+015B), so reading them as controls would swallow
// what follows.
//
// ESC begins an escape sequence that is consumed whole: CSI (ESC [ parameters, final byte
// 64-126), SS2/SS3 (ESC N, ESC O and the key's byte), OSC, DCS, SOS, PM and APC strings up to
// BEL or ST (ESC \), and two-byte sequences (ESC, intermediates 32-47, final 48-126). So arrow
// and function keys, Alt combinations and a terminal's answers type nothing. SUB cancels a
// sequence; a C0 control other than ESC, CAN and SUB ends an ESC or CSI sequence and counts as
// typed (ESC CR is Enter).
//
// CAN (24) is a file-transfer program's, not a typist's: Zmodem starts every frame with it
// (ZDLE) and every protocol cancels with a run of them. So CAN begins a frame that is consumed
// up to and including the CR that ends a Zmodem header; a caller's receiver that repeats its
// last frame after a transfer ("**", ZDLE, "B0800000000022d", CR, ...) then never types an
// Enter, and the erases after a cancel's CANs erase nothing. (The reader of a whole read that
// holds a CAN drops the keys before it as well: see is_protocol_read.)
//
// IAC (255) followed by a telnet command byte (240-254) is a telnet command, which a board
// that negotiated with the caller's client and handed the door the connection passes on as it
// comes: it types nothing, with its option byte (WILL, WONT, DO, DONT) or its whole
// subnegotiation up to IAC SE (a window-size report after a resize carries a 'P' for 80
// columns and a CAN for 24 rows). A 255 followed by anything else is dropped alone.
//
// A sequence or frame still open when the caller pauses is abandoned by the caller of
// abandon(): that was a lone ESC (or a stray CAN), and what is typed next counts again.
class CallerKeys {
  public:
    // `after_cr`: the last byte the caller's line gave was a CR (after_cr() of the keys that
    // read the line before, at the previous prompt).
    explicit CallerKeys(bool after_cr = false) : after_cr_(after_cr) {}
    Key take(unsigned char byte);
    bool after_cr() const { return after_cr_; }
    bool in_sequence() const { return state_ != State::kGround; }
    void abandon() { state_ = State::kGround; }

  private:
    enum class State {
        kGround,
        kEscape,
        kEscapeIntermediate,
        kControlSequence,
        kShift,
        kString,
        kFrame,
        kTelnetCommand,
        kTelnetOption,
        kTelnetSub,
        kTelnetSubIac,
    };
    Key ground(unsigned char byte);
    // Whether `byte` belongs to a telnet command begun before it.
    bool in_telnet_command(unsigned char byte);
    Key telnet(unsigned char byte);

    State state_ = State::kGround;
    bool after_cr_ = false;
};

// True for a read from the caller's line that holds a CAN: a protocol program's bytes, none of
// which are keys, not even those before the CAN in the same read (the "**" of a Zmodem header).
inline bool is_protocol_read(std::string_view bytes) {
    return bytes.find('\x18') != std::string_view::npos;
}

// One key of the local keyboard, as it comes: BS erases, CR is Enter, 32-126 are characters;
// anything else (another control key, DEL, 128-255, a key without a character code) types
// nothing.
Key local_key(std::string_view key);

}  // namespace parcelon
