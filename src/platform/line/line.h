// The caller's serial line: the operations of a PC serial-port driver that the door relies on.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace parcelon::platform {

class Line {
  public:
    virtual ~Line() = default;

    // port 1-4 selects a line; 0 leaves the driver closed. irq is accepted and ignored.
    // baud 0 leaves speed and line format as the board left them.
    // flow: 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both. Returns 0 or an errno value.
    // EPROTONOSUPPORT: a line that is not opened by its port.
    virtual int open(int16_t /*port*/, int16_t /*irq*/, int16_t /*databits*/, int16_t /*parity*/,
                     int32_t /*baud*/, int16_t /*flow*/) {
        return EPROTONOSUPPORT;
    }
    // What kind of descriptor a board can leave open for the door as the caller's line.
    enum class Inherited { kTerminal, kTelnetSocket, kPlainSocket };
    // Takes over descriptor `fd` that the board left open: a terminal device, used as a
    // serial line with flow control `flow` as open() would, or a connected TCP socket that
    // speaks telnet or carries the caller's bytes as they are. Returns 0 or an errno value
    // (EBADF: not open; ENOTTY: not of that kind; EPROTONOSUPPORT: a kind this line cannot
    // take). close() leaves the descriptor open.
    virtual int open_inherited(Inherited /*kind*/, int /*fd*/, int16_t /*flow*/) {
        return EPROTONOSUPPORT;
    }
    // The device port 1-4 stands for, as its setting gives it, for the sysop's notices; empty
    // when the line has none.
    virtual std::string device_name(int16_t /*port*/) const { return {}; }
    // Gives the line back as it was found (saved settings restored). Safe to call twice.
    virtual void close() = 0;
    // Hangs up on the caller, as a modem does when DTR drops: what was sent goes out first
    // (as close() lets it), then a terminal device has DTR lowered for a moment and a socket is
    // shut down both ways, so that the board sees its caller gone. The line stays open until
    // close(). Lines that have no way to hang up do nothing.
    virtual void disconnect() {}
    virtual bool is_open() const = 0;
    // Drops every byte received so far.
    virtual void flush() = 0;
    // Nonzero when a received byte is buffered. Finding the carrier gone raises carrier_lost()
    // and answers 0. While closed: always 0.
    virtual int data_waiting() = 0;
    // One buffered byte 0-255, or -1 when none is buffered.
    virtual int read_byte() = 0;
    // Takes up to `room` received bytes in order without waiting (what read_byte() would give
    // one at a time, after any line protocol has been taken off them); returns how many.
    virtual size_t receive(char* into, size_t room) {
        size_t taken = 0;
        while (taken < room && data_waiting() != 0) {
            const int byte = read_byte();
            if (byte < 0) {
                break;
            }
            into[taken++] = static_cast<char>(byte);
        }
        return taken;
    }
    // Sends the text in order. What the line cannot take at once (flow control holds it, the
    // caller reads nothing) waits in the line and goes out as the line takes it, see
    // continue_output(); while transparent, send() waits until the line has taken it all.
    // Output that has waited the stall time without the line taking a byte, or finding the
    // carrier gone, raises carrier_lost() and gives up the rest. While closed: does nothing.
    virtual void send(std::string_view text) = 0;
    // A wait for the line to take queued output (a transparent send(), the drain at close())
    // looks at the carrier and for a termination request between slices of at most this long.
    static constexpr int kOutputWaitSliceMs = 1'000;
    // True while output that send() was given waits for the line.
    virtual bool output_pending() const { return false; }
    // A descriptor that becomes writable when the line can take more of that output; -1 when
    // none waits.
    virtual int output_fd() const { return -1; }
    // Hands the line what it takes of the waiting output now, without waiting; checks the
    // stall time.
    virtual void continue_output() {}
    // While on, every byte passes both ways as it is, as a protocol program's binary data
    // needs: no software flow control takes XON and XOFF out of what arrives or stops the
    // output for them. Off puts back the handling open() set up. Lines that change no byte
    // anyway do nothing.
    virtual void set_transparent(bool /*on*/) {}
    // Latched once the carrier is seen lost; it stays raised.
    virtual bool carrier_lost() const = 0;
    // A descriptor that becomes readable when bytes arrive or the line hangs up; -1 if none.
    virtual int wait_fd() const = 0;
    // True while bytes already taken from the descriptor wait in the line (they would not
    // make wait_fd() readable).
    virtual bool has_buffered() const { return false; }
    // The name the caller's terminal gave for itself (a telnet terminal type); empty when the
    // line has no way to learn it or the terminal did not say.
    virtual std::string terminal_type() const { return {}; }
    // True while the caller's terminal shows what is typed on it itself: a telnet client that
    // has told the door to stop echoing (one switched to line mode, which edits a line
    // locally and sends it whole). The door's echo would show every line twice.
    virtual bool caller_echoes() const { return false; }
};

}  // namespace parcelon::platform
