#include "platform/line/telnet_line.h"

#include <libtelnet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/clock/posix_clock.h"
#include "platform/clock/posix_signals.h"
#include "platform/line/socket_line.h"

namespace parcelon::platform {

namespace {

// What the door does and accepts; libtelnet refuses every option missing here.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},  // the door echoes, the caller must not
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},     // character at a time, no go-aheads
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},  // eight bits both ways, for transfers
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

// Received data bytes the line holds for the door at most; more that arrive before the door
// reads are dropped, as a serial port drops what overruns its buffer.
// Protocol answers the caller can provoke (every refused option gets one) queue up at most
// this far while the caller reads nothing; beyond it they are dropped.
constexpr size_t kAnswerLimit = 64 * 1024;
// How long open() waits for the terminal type.
constexpr int64_t kTerminalTypeWaitMs = 1'000;
// How long close() lets queued output drain after the socket last took some.
constexpr int64_t kCloseDrainMs = 500;
// A terminal type longer than this is cut; names in use are short.
constexpr size_t kTerminalTypeLimit = 64;

}  // namespace

void TelnetLine::TelnetFree::operator()(telnet_t* telnet) const {
    telnet_free(telnet);
}

TelnetLine::TelnetLine(int socket_fd) : fd_(socket_fd) {}

TelnetLine::~TelnetLine() {
    close();
}

int TelnetLine::check_socket(int fd) {
    return check_stream_socket(fd);
}

int TelnetLine::open(int16_t /*port*/, int16_t /*irq*/, int16_t /*databits*/, int16_t /*parity*/,
                     int32_t /*baud*/, int16_t /*flow*/) {
    close();
    install_signal_handlers();
    if (const int error = check_socket(fd_); error != 0) {
        return error;
    }
    // Keys, echoes and a protocol's short blocks and acknowledgements go out at once rather
    // than wait behind an unacknowledged segment, which costs a stop-and-wait protocol a
    // delayed acknowledgement for every block. A socket that is no TCP refuses; no fault.
    const int no_delay = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
    telnet_.reset(telnet_init(kOptions, &TelnetLine::on_event, 0, this));
    if (!telnet_) {
        return ENOMEM;
    }
    lost_ = false;
    caller_binary_ = door_binary_ = after_cr_ = echo_refused_ = echo_agreed_ = false;
    terminal_type_settled_ = false;
    terminal_type_.clear();
    received_.clear();
    queued_.clear();
    queued_head_ = 0;
    transparent_ = false;
    last_output_progress_ = monotonic_ms();
    hang_ups_at_open_ = hang_up_signals();
    terminations_at_open_ = termination_signals();
    open_ = true;

    telnet_t* telnet = telnet_.get();
    telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_TTYPE);
    write_queued(stall_ms_);
    await_terminal_type();
    return 0;
}

void TelnetLine::close() {
    if (!open_) {
        return;
    }
    if (!lost_) {
        write_queued(kCloseDrainMs);
    }
    open_ = false;
    received_.clear();
    queued_.clear();
    queued_head_ = 0;
}

void TelnetLine::disconnect() {
    if (!open_) {
        return;
    }
    if (!lost_) {
        write_queued(kCloseDrainMs);
    }
    // Shut down, not closed: the board's copy of the descriptor stays open for it.
    shutdown(fd_, SHUT_RDWR);
    lost_ = true;
}

void TelnetLine::on_event(telnet_t* /*telnet*/, telnet_event_t* event, void* self) {
    static_cast<TelnetLine*>(self)->handle(*event);
}

void TelnetLine::handle(const telnet_event_t& event) {
    switch (event.type) {
        case TELNET_EV_DATA:
            take_data(event.data.buffer, event.data.size);
            break;
        case TELNET_EV_SEND:
            queue_output(event.data.buffer, event.data.size);
            break;
        case TELNET_EV_WILL:
            if (event.neg.telopt == TELNET_TELOPT_BINARY) {
                caller_binary_ = true;
            } else if (event.neg.telopt == TELNET_TELOPT_TTYPE) {
                telnet_ttype_send(telnet_.get());
                answered_terminal_type();
            }
            break;
        case TELNET_EV_WONT:
            if (event.neg.telopt == TELNET_TELOPT_BINARY) {
                caller_binary_ = false;
            } else if (event.neg.telopt == TELNET_TELOPT_TTYPE) {
                terminal_type_settled_ = true;
                answered_terminal_type();
            }
            break;
        case TELNET_EV_DO:
            if (event.neg.telopt == TELNET_TELOPT_BINARY) {
                door_binary_ = true;
            } else if (event.neg.telopt == TELNET_TELOPT_ECHO) {
                echo_refused_ = false;
                echo_agreed_ = true;
            }
            break;
        case TELNET_EV_DONT:
            if (event.neg.telopt == TELNET_TELOPT_BINARY) {
                door_binary_ = false;
            } else if (event.neg.telopt == TELNET_TELOPT_ECHO) {
                echo_refused_ = true;
            }
            break;
        case TELNET_EV_TTYPE:
            if (event.ttype.cmd == TELNET_TTYPE_IS && event.ttype.name != nullptr) {
                terminal_type_.assign(event.ttype.name,
                                      strnlen(event.ttype.name, kTerminalTypeLimit));
                terminal_type_settled_ = true;
            }
            break;
        default:
            break;  // other commands, the window size, protocol warnings: nothing to do
    }
}

// A client answers in the order it was asked, and the door asks for the echo before the terminal
// type, so a client that answers the latter has answered the echo too. Without a DO ECHO it has
// kept its own (the default of a telnet terminal): also when it said DONT ECHO at once, which
// the option's negotiation takes silently as the refusal of a request still open.
void TelnetLine::answered_terminal_type() {
    if (!echo_agreed_) {
        echo_refused_ = true;
    }
}

void TelnetLine::take_data(const char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        const char byte = bytes[i];
        // Outside binary mode CR NUL is how the caller sends a bare CR.
        if (after_cr_ && byte == '\0' && !caller_binary_) {
            after_cr_ = false;
            continue;
        }
        after_cr_ = byte == '\r';
        received_.push(byte);
    }
}

void TelnetLine::queue_output(const char* bytes, size_t size) {
    if (receiving_ && queued_.size() - queued_head_ > kAnswerLimit) {
        return;
    }
    if (queued_head_ == queued_.size()) {
        // The stall time counts from when output began to wait.
        last_output_progress_ = monotonic_ms();
    }
    queued_.append(bytes, size);
}

void TelnetLine::fill() {
    char bytes[16 * 1024];
    const ssize_t got = recv(fd_, bytes, sizeof bytes, MSG_DONTWAIT);
    if (got > 0) {
        received_.forget_read();
        receiving_ = true;
        telnet_recv(telnet_.get(), bytes, static_cast<size_t>(got));
        receiving_ = false;
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        lost_ = true;  // end of stream, ECONNRESET
    }
}

bool TelnetLine::output_pending() const {
    return open_ && !lost_ && queued_head_ < queued_.size();
}

void TelnetLine::continue_output() {
    if (output_pending() && !check_carrier()) {
        write_queued(0);
    }
}

void TelnetLine::write_queued(int64_t patience_ms) {
    while (queued_head_ < queued_.size() && !lost_) {
        const ssize_t wrote = ::send(fd_, queued_.data() + queued_head_,
                                     queued_.size() - queued_head_, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (wrote > 0) {
            queued_head_ += static_cast<size_t>(wrote);
            last_output_progress_ = monotonic_ms();
            continue;
        }
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            lost_ = true;  // EPIPE, ECONNRESET
            break;
        }
        const int64_t waited = monotonic_ms() - last_output_progress_;
        if (waited >= stall_ms_) {
            lost_ = true;
            break;
        }
        if (patience_ms == 0 || waited >= patience_ms || check_carrier() ||
            termination_signals() != terminations_at_open_) {
            break;
        }
        pollfd ready{fd_, POLLOUT | POLLIN, 0};
        const int slice = static_cast<int>(std::min<int64_t>(kOutputWaitSliceMs, patience_ms - waited));
        if (poll(&ready, 1, slice) > 0) {
            if ((ready.revents & (POLLERR | POLLNVAL)) != 0) {
                lost_ = true;
                break;
            }
            if ((ready.revents & (POLLIN | POLLHUP)) != 0) {
                fill();
            }
        }
    }
    if (lost_ || queued_head_ == queued_.size()) {
        queued_.clear();
        queued_head_ = 0;
    }
}

void TelnetLine::await_terminal_type() {
    const int64_t until = monotonic_ms() + kTerminalTypeWaitMs;
    while (!terminal_type_settled_ && !check_carrier() &&
           termination_signals() == terminations_at_open_) {
        const int64_t left = until - monotonic_ms();
        if (left <= 0) {
            break;
        }
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left)) > 0) {
            fill();
            write_queued(0);
        }
    }
}

bool TelnetLine::check_carrier() {
    if (!lost_ && hang_up_signals() != hang_ups_at_open_) {
        lost_ = true;
    }
    return lost_;
}

void TelnetLine::flush() {
    if (!open_) {
        return;
    }
    // Reads away what has arrived so far (bounded: the caller may not stop sending).
    for (int round = 0; round < 64 && !lost_; ++round) {
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0) {
            break;
        }
        fill();
    }
    write_queued(0);
    received_.clear();
}

int TelnetLine::data_waiting() {
    if (!open_ || check_carrier()) {
        return 0;
    }
    if (received_.empty()) {
        fill();
        write_queued(0);
        if (lost_) {
            return 0;
        }
    }
    return received_.waiting();
}

int TelnetLine::read_byte() {
    return open_ ? received_.take_byte() : -1;
}

size_t TelnetLine::receive(char* into, size_t room) {
    if (data_waiting() == 0) {
        return 0;
    }
    return received_.take(into, room);
}

void TelnetLine::send(std::string_view text) {
    if (!open_ || text.empty() || check_carrier()) {
        return;
    }
    telnet_t* telnet = telnet_.get();
    if (door_binary_) {
        telnet_send(telnet, text.data(), text.size());
    } else {
        // A CR not followed by LF goes out as CR NUL; one at the end cannot know what follows.
        size_t start = 0;
        for (size_t cr = text.find('\r'); cr != std::string_view::npos;
             cr = text.find('\r', cr + 1)) {
            if (cr + 1 < text.size() && text[cr + 1] == '\n') {
                continue;
            }
            telnet_send(telnet, text.data() + start, cr + 1 - start);
            telnet_send(telnet, "", 1);
            start = cr + 1;
        }
        telnet_send(telnet, text.data() + start, text.size() - start);
    }
    write_queued(transparent_ ? stall_ms_ : 0);
}

}  // namespace parcelon::platform
