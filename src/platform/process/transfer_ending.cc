#include "platform/process/transfer_ending.h"

#include <algorithm>

namespace parcelon::platform {

namespace {

constexpr unsigned char kSoh = 0x01;
constexpr unsigned char kStx = 0x02;
constexpr unsigned char kEot = 0x04;
constexpr unsigned char kAck = 0x06;
constexpr unsigned char kNak = 0x15;
// A Zmodem hex header: ZPAD ('*', sent twice), ZDLE, 'B', then the frame type in two hex
// digits; ZFIN is type 8.
constexpr std::string_view kZfin =
    "*\x18"
    "B08";

}  // namespace

bool TransferEnding::has_zfin(std::string& tail, std::string_view bytes) {
    constexpr size_t kKept = kZfin.size() - 1;
    // A header cut between the pieces: the bytes kept and the first of these.
    std::string seam = tail;
    seam.append(bytes.substr(0, kKept));
    const bool found =
        seam.find(kZfin) != std::string::npos || bytes.find(kZfin) != std::string_view::npos;
    if (bytes.size() >= kKept) {
        tail.assign(bytes.substr(bytes.size() - kKept));
    } else {
        tail.append(bytes);
        tail.erase(0, tail.size() - std::min(tail.size(), kKept));
    }
    return found;
}

bool TransferEnding::senders_frames() const {
    return direction_ == Direction::kToCaller &&
           (protocol_ == Protocol::kXmodem || protocol_ == Protocol::kYmodem);
}

void TransferEnding::from_caller(std::string_view bytes, Clock::time_point at) {
    if (bytes.empty()) {
        return;
    }
    // Whatever the caller still says restarts the quiet time.
    if (complete_at_ != Clock::time_point::max()) {
        complete_at_ = std::max(complete_at_, at);
    }
    if (protocol_ == Protocol::kZmodem && direction_ == Direction::kFromCaller) {
        caller_finished_ = has_zfin(caller_tail_, bytes) || caller_finished_;
        return;
    }
    if (senders_frames()) {
        // The receiver's answers: its invitation tells the check bytes of the blocks to come,
        // ACK or NAK what became of the last block.
        for (const char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte == kAck || byte == kNak) && block_out_at_ != Clock::time_point::max()) {
                longest_answer_ = std::max(longest_answer_, at - block_out_at_);
                block_out_at_ = Clock::time_point::max();
            }
            if (byte == 'C' && !block_sent_) {
                crc_ = true;
            } else if (byte == kNak) {
                crc_ = crc_ && block_sent_;
                block_acked_ = false;
            } else if (byte == kAck) {
                block_acked_ = true;
            }
            if (byte == 'C' && between_files_) {
                hold_until_ = at + header_hold();
            }
        }
    }
}

void TransferEnding::from_program(std::string_view bytes, Clock::time_point at) {
    if (protocol_ == Protocol::kZmodem && direction_ == Direction::kFromCaller) {
        if (has_zfin(program_tail_, bytes) && caller_finished_ &&
            complete_at_ == Clock::time_point::max()) {
            complete_at_ = at;
        }
        return;
    }
    if (senders_frames()) {
        for (char byte : bytes) {
            sender_byte(static_cast<unsigned char>(byte), at);
        }
    }
}

void TransferEnding::sender_byte(unsigned char byte, Clock::time_point at) {
    if (frame_left_ > 0) {
        if (frame_start_.size() < 4) {
            frame_start_.push_back(static_cast<char>(byte));
        }
        if (--frame_left_ == 0) {
            frame_ended(at);
        }
        return;
    }
    // Between frames.
    if (byte == kSoh || byte == kStx) {
        const size_t data = byte == kSoh ? 128 : 1024;
        frame_left_ = 2 + data + (crc_ ? 2 : 1);
        frame_start_.assign(1, static_cast<char>(byte));
        // A block after an end seen earlier: the transfer goes on after all.
        complete_at_ = Clock::time_point::max();
        block_acked_ = false;
        block_sent_ = true;
        between_files_ = false;
        return;
    }
    if (byte == kEot && protocol_ == Protocol::kYmodem) {
        between_files_ = true;
        header_due_ = true;
    }
    if (byte == kEot && protocol_ == Protocol::kXmodem && block_acked_ &&
        complete_at_ == Clock::time_point::max()) {
        complete_at_ = at;
        quiet_ = kReceiverQuiet;
    }
}

TransferEnding::Clock::duration TransferEnding::header_hold() const {
    return std::clamp<Clock::duration>(longest_answer_ * kRoundTripsHeld, kHeaderHold,
                                       kHeaderHoldLimit);
}

void TransferEnding::frame_ended(Clock::time_point at) {
    const bool header = header_due_ && frame_start_.size() == 4 && frame_start_[1] == '\0' &&
                        frame_start_[2] == '\xff';
    if (!header) {
        // A data block (numbers start again at 0 after 255): its answer comes once the receiver
        // has it. A header's receiver opens the file before it answers, so that is not timed.
        block_out_at_ = at;
        header_due_ = false;
        return;
    }
    // Ymodem's end of the batch: a header whose file name is empty.
    if (frame_start_[3] == '\0') {
        complete_at_ = at;
        quiet_ = kBatchEndQuiet;
    } else {
        header_due_ = false;
    }
}

TransferEnding::Clock::time_point TransferEnding::due() const {
    if (supplied_ || complete_at_ == Clock::time_point::max()) {
        return Clock::time_point::max();
    }
    return complete_at_ + quiet_;
}

std::string TransferEnding::take_supply(Clock::time_point now) {
    if (now < due()) {
        return "";
    }
    supplied_ = true;
    if (protocol_ == Protocol::kZmodem) {
        return "OO";
    }
    return std::string(1, static_cast<char>(kAck));
}

}  // namespace parcelon::platform
