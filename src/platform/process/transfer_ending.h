// The end of a relayed transfer, seen from the middle. A caller's protocol program that runs on
// a pseudo-terminal (a terminal program on a null-modem pair, an ssh or telnet session) flushes
// its terminal as it exits and so often loses its very last bytes: Zmodem's "OO" after a
// sender's ZFIN, the ACK of an Xmodem receiver for the sender's EOT, the ACK of a Ymodem
// receiver for the end-of-batch block. The door's program then waits for them and retries for
// half a minute or more, and a sender takes the silence for a failure.
//
// The relay feeds every byte it passes into a TransferEnding, which follows the protocol's
// frames. Once the data is complete and only the caller's closing bytes are missing, and the
// caller has been silent for kQuiet since (kReceiverQuiet after an Xmodem sender's end,
// kBatchEndQuiet after a Ymodem one), it gives the relay those bytes to hand to the door's
// program in the caller's place:
//   Zmodem, file from the caller:  the caller's ZFIN, answered by the program's ZFIN:  "OO"
//   Xmodem, file to the caller:    the program's EOT after the caller acknowledged the
//                                  last block (or before any block):                  ACK
//   Ymodem, file to the caller:    the program's end-of-batch block (block 0, no name),
//                                  which it sends only once every file is acknowledged: ACK
// Every other ending needs nothing: the side that sends last then waits for an answer (which
// no flush loses) or is the door's own program, whose bytes wait in its socket. Nothing is
// supplied while data is still owed, and at most once per transfer.
//
// An X/Ymodem receiver's silence after the program's last frame does not yet mean it has that
// frame: lrzsz's rb and rx throw away whatever arrived just before they asked for the next
// frame, and a frame that came that quickly is gone; the receiver asks for it again only after
// its own wait (10 s for a Ymodem header, 5 s or 13 s for an Xmodem block). An answer given in
// its place before then ends the door's program while the receiver still waits, so the
// receiver takes the door's next screen for a frame and fails. The caller's silence therefore
// counts for the Xmodem ending only after kReceiverQuiet, longer than any of those waits.
//
// Ymodem keeps the receiver from losing the end-of-batch block instead: the receiver's request
// for the next file's header (its 'C' after the file's EOT) reaches the program only a moment
// after it came, when the receiver has long thrown away what it was going to throw away, so the
// block that answers it arrives whole. A receiver that is then silent has the block, and only
// its ACK is missing: the caller's silence counts after kBatchEndQuiet.
//
// How long that moment must be depends on how long the receiver can be kept from running
// between its request and its purge: a few hundredths of a millisecond on an idle machine, a few
// milliseconds where other programs keep its CPU busy. What keeps it from running then also
// delays its answers to the blocks, which the relay sees: the request is held
// kRoundTripsHeld times the longest time the caller took to answer a data block of this
// transfer (from the block's last byte on its way to its ACK or NAK), never less than
// kHeaderHold and never more than kHeaderHoldLimit. A receiver that lost a block and asked
// again after its own wait gets the longest hold.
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
    // The quiet time after an Xmodem EOT or a Ymodem end-of-batch block (see above): a
    // receiver's longest wait before it asks for a frame again, and a margin for a busy line.
    static constexpr std::chrono::milliseconds kReceiverQuiet{16'000};
    // How long a Ymodem receiver's request for the next header is held back (see above), and
    // the quiet time after the end-of-batch block that answers it.
    static constexpr std::chrono::milliseconds kHeaderHold{20};
    static constexpr std::chrono::milliseconds kHeaderHoldLimit{250};
    static constexpr int kRoundTripsHeld = 4;
    static constexpr std::chrono::milliseconds kBatchEndQuiet{2'000};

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
    // The caller's bytes given to from_caller() last go on to the program no sooner than this.
    Clock::time_point hold_until() const { return hold_until_; }

  private:
    bool senders_frames() const;
    void sender_byte(unsigned char byte, Clock::time_point at);
    void frame_ended(Clock::time_point at);
    // How long the request for the next header is held (see above).
    Clock::duration header_hold() const;
    // Whether a Zmodem ZFIN hex header ends within `bytes`, counting the bytes seen before
    // them that `tail` keeps; `tail` then keeps the last bytes of all, as many as a header
    // could begin with. A whole upload's data passes here: it is searched, not stepped.
    static bool has_zfin(std::string& tail, std::string_view bytes);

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
    bool between_files_ = false;  // Ymodem: the program has sent EOT, and no block since
    // Ymodem: the next block 0 is a header (the first file's, the next file's after an EOT, or
    // the end-of-batch block, also sent again), not a data block whose number came round to 0.
    bool header_due_ = protocol_ == Protocol::kYmodem;
    Clock::time_point hold_until_ = Clock::time_point::min();
    // When the last data block went to the caller, while its answer is still to come.
    Clock::time_point block_out_at_ = Clock::time_point::max();
    Clock::duration longest_answer_{0};
};

}  // namespace parcelon::platform
