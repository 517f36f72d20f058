// What the kinds of caller's line that carry the caller's bytes as they are share (a terminal
// device, the door's standard streams, a plain socket): the received bytes the line holds for
// the door, the output it holds for the caller, and the watch for a hang-up.
//
// Received bytes wait in the line's own buffer, at most 64 KiB of them; what arrives beyond
// that before the door reads is dropped, as a serial port drops what overruns its buffer.
//
// Output: send() writes what the line takes at once and keeps the rest, which goes out as the
// line takes it: at every later send(), and whenever the door's wait finds the line ready for
// it (output_fd(), continue_output()), so a caller who stops reading or sends XOFF never holds
// the door's loop, its keyboard or its clock. Output that has waited the stall time
// (set_stall_seconds(), default 60) without the line taking a byte is a lost carrier.
// While the line is transparent (a transfer the door relays) send() waits until the line has
// taken everything, taking the caller's bytes in meanwhile, as the relay paces itself by it.
//
// Carrier loss: the other side closing (end of file, EIO, EPIPE, ECONNRESET, POLLHUP), SIGHUP,
// and whatever the kind adds (the modem's DCD line).
//
// The descriptors stay in blocking mode as the board handed them over: reads look with poll()
// first, and writes are non-blocking only for the write itself (or for the whole of a
// transfer), since the file description may be shared with the board.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/line/line.h"

namespace parcelon::platform {

class ByteLine : public Line {
  public:
    ByteLine(const ByteLine&) = delete;
    ByteLine& operator=(const ByteLine&) = delete;

    bool is_open() const override { return open_; }
    // Queued output gets its last chance as at close(), then a socket is shut down both ways
    // and a terminal device drops DTR for a moment (hang_up_modem); the carrier counts as lost.
    void disconnect() override;
    // Reads away what has arrived so far (bounded: the peer may not stop) and drops it.
    void flush() override;
    int data_waiting() override;
    int read_byte() override;
    // What the line holds, at most `room` of it; when it holds nothing, what one read of the
    // descriptor gives, straight into `into` (less than `room`: the descriptor had no more).
    size_t receive(char* into, size_t room) override;
    void send(std::string_view text) override;
    void set_transparent(bool on) override;
    bool carrier_lost() const override { return lost_; }
    int wait_fd() const override { return open_ && !lost_ ? read_fd_ : -1; }
    bool has_buffered() const override { return open_ && head_ < buffer_.size(); }
    bool output_pending() const override;
    int output_fd() const override { return output_pending() ? write_fd_ : -1; }
    void continue_output() override;
    // How long output may wait for a line that takes nothing before the caller is taken for
    // gone: the stall time, or 60 s where it is 0 (transfers that may stall without end).
    void set_stall_seconds(int seconds) { stall_ms_ = int64_t{seconds > 0 ? seconds : 60} * 1000; }

  protected:
    ByteLine() = default;
    ~ByteLine() override = default;

    // A kind's open calls it once its descriptors are ready.
    void start(int read_fd, int write_fd);
    // A kind's close calls it first: queued output gets its last chance (as long as the line
    // keeps taking it, at most 2 s), then the line forgets its descriptors and buffers.
    void finish();
    int read_fd() const { return read_fd_; }
    int write_fd() const { return write_fd_; }

    // Writes without waiting; what write() gives.
    virtual ssize_t write_some(const char* bytes, size_t size);
    // True when writes are made non-blocking by the descriptor's flag (false: by the call).
    virtual bool needs_non_blocking_flag() const { return true; }
    // The kind's own way to hang up a line that is no socket (a modem's DTR).
    virtual void hang_up_modem() {}
    // The kind's own sign of a hang-up, looked at with the others.
    virtual bool modem_carrier_gone() { return false; }
    // The kind's own handling of XON and XOFF, off for a transfer and on again after it.
    virtual void keep_flow_control(bool /*on*/) {}
    // Reads whatever the descriptor holds without blocking; latches a carrier loss on hang-up.
    void fill();
    // One read of the descriptor into `into`, without waiting; latches a carrier loss on
    // hang-up.
    size_t read_into(char* into, size_t room);
    // True when poll() shows the read descriptor hung up or broken.
    bool hung_up_now() const;
    // Drops what has been received and read so far.
    void drop_received();
    // True (and latched) when the carrier is found gone by the kind's watch or a hang-up signal.
    bool check_carrier();

  private:
    // Writes the queued output. With `patience_ms` 0 only what the line takes at once (and the
    // stall time is checked); else waits until the line has gone that long without taking a
    // byte, or `limit_ms` in all.
    void write_queued(int64_t patience_ms, int64_t limit_ms);

    bool open_ = false;
    bool lost_ = false;
    bool transparent_ = false;
    // How a transfer reads the descriptor without waiting: asking poll() first, a plain read of
    // a non-blocking descriptor, or a socket's non-blocking receive.
    enum class ReadWay { kAskFirst, kPlain, kSocket };
    ReadWay read_way() const;
    ReadWay read_way_ = ReadWay::kAskFirst;
    int flags_before_transparent_ = -1;  // of the write descriptor, while transparent
    int read_fd_ = -1;
    int write_fd_ = -1;
    unsigned hang_ups_at_open_ = 0;
    unsigned terminations_at_open_ = 0;
    int64_t stall_ms_ = 60'000;
    int64_t last_output_progress_ = 0;  // when the line last took output, or output began
    std::string buffer_;
    size_t head_ = 0;
    std::string queued_;
    size_t queued_head_ = 0;
};

}  // namespace parcelon::platform
