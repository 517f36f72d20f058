// The end of a relayed transfer, seen from the middle. A caller's protocol program that runs on
// a pseudo-terminal (a terminal program on a null-modem pair, an ssh or telnet session) flushes
// its terminal as it exits and so often loses its very last bytes: Zmodem's "OO" after a
// sender's ZFIN, the ACK of an Xmodem receiver for the sender's EOT, the ACK of a Ymodem
// receiver for the end-of-batch block. The door's program then waits for them and retries for
// half a minute or more, and a sender takes the silence for a failure.
//
// The relay feeds every byte it passes into a TransferEnding, which follows the protocol's
// frames. Once the data is complete and only the caller's closing bytes are missing, and the
// caller has been silent for kQuiet since (kEotQuiet after an Xmodem EOT), it gives the relay
// those bytes to hand to the door's program in the caller's place:
//   Zmodem, file from the caller:  the caller's ZFIN, answered by the program's ZFIN:  "OO"
//   Xmodem, file to the caller:    the program's EOT after the caller acknowledged the
//                                  last block (or before any block):                  ACK
//   Ymodem, file to the caller:    the program's end-of-batch block (block 0, no name),
//                                  which it sends only once every file is acknowledged: ACK
// Every other ending needs nothing: the side that sends last then waits for an answer (which
// no flush loses) or is the door's own program, whose bytes wait in its socket. Nothing is
// supplied while data is still owed, and at most once per transfer.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/process/relay.h"

namespace parcelon::platform {

class TransferEnding {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kQuiet{500};
    // An Xmodem receiver may take the EOT for line noise unless nothing follows it for a
    // second (lrzsz's rx waits that long before it answers), so its silence counts only after
    // that and a margin.
    static constexpr std::chrono::milliseconds kEotQuiet{2'000};

    TransferEnding(Protocol protocol, Direction direction)
        : protocol_(protocol), direction_(direction) {}

    // Bytes on their way from the caller to the program, and from the program to the caller,
    // in the order and pieces they arrived, with the time they did.
    void from_caller(std::string_view bytes, Clock::time_point at);
    void from_program(std::string_view bytes, Clock::time_point at);
    // When the closing bytes are due; Clock::time_point::max() while none are.
    Clock::time_point due() const;
    // The closing bytes, once, when `now` is at or past due(); empty otherwise.
    std::string take_supply(Clock::time_point now);

  private:
    bool senders_frames() const;
    void sender_byte(unsigned char byte, Clock::time_point at);
    void frame_ended(Clock::time_point at);
    // Whether the last bytes seen, with `byte` after them, end a Zmodem ZFIN hex header.
    static bool ends_zfin(std::string& tail, char byte);

    const Protocol protocol_;
    const Direction direction_;
    // The point from which the caller's silence counts, once the data is complete.
    Clock::time_point complete_at_ = Clock::time_point::max();
    std::chrono::milliseconds quiet_ = kQuiet;
    bool supplied_ = false;

    // Zmodem: the last few bytes of each direction, so a header cut between pieces is seen.
    std::string caller_tail_;
    std::string program_tail_;
    bool caller_finished_ = false;

    // X/Ymodem sender's frames: SOH or STX, block number, its complement, data, check bytes.
    bool crc_ = true;  // the receiver asked for a CRC ('C') rather than a checksum
    bool block_sent_ = false;
    bool block_acked_ = true;  // the caller's last answer was an ACK (or there was no block)
    size_t frame_left_ = 0;    // bytes of the current block still to come
    std::string frame_start_;  // its first four bytes: start, number, complement, first data
};

}  // namespace parcelon::platform
