// The caller's telnet client on a TCP connection to the real door (libtelnet on this side
// too), and the way it runs the caller's lrzsz through the connection, as a terminal program
// with telnet does: an IAC-aware relay between the socket and the program's pseudo-terminal.
#pragma once

#include <fcntl.h>
#include <libtelnet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/caller_program.h"
#include "e2e/door_harness.h"
#include "platform/socket_pair.h"

namespace parcelon::e2e {

// The descriptor number the door inherits the socket as.
inline constexpr int kDoorFd = 5;

enum class Answers { kNone, kUtf8, kCp437 };

struct ClientOptions {
    bool binary = true;  // agrees to binary mode both ways
    std::string terminal_type = "ANSI";
    Answers cursor_reports = Answers::kNone;
};

// The caller's telnet client on one end of a TCP connection; the other end is for the door.
class TelnetCaller {
  public:
    using Clock = std::chrono::steady_clock;

    explicit TelnetCaller(ClientOptions options)
        : options_(std::move(options)), sockets_(testing::SocketPair::tcp()) {
        const unsigned char binary_us = options_.binary ? TELNET_WILL : TELNET_WONT;
        const unsigned char binary_him = options_.binary ? TELNET_DO : TELNET_DONT;
        options_table_ = {
            {TELNET_TELOPT_BINARY, binary_us, binary_him},
            {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
            {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
            {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
            {-1, 0, 0},
        };
        telnet_ = telnet_init(options_table_.data(), &TelnetCaller::on_event, 0, this);
    }
    ~TelnetCaller() {
        if (telnet_ != nullptr) {
            telnet_free(telnet_);
        }
    }
    TelnetCaller(const TelnetCaller&) = delete;
    TelnetCaller& operator=(const TelnetCaller&) = delete;

    bool ok() const { return sockets_.ok() && telnet_ != nullptr; }
    // The board's descriptor of the connection, which the door inherits.
    int door_fd() const { return sockets_.door(); }
    // Data bytes from the door, the protocol taken off; and the bytes as they came.
    const std::string& data() const { return data_; }
    const std::string& raw() const { return raw_; }
    std::string unmatched() const { return data_.substr(search_from_); }

    // Reads until `text` has arrived in the data after the previous match, or the deadline.
    bool wait_for(std::string_view text, milliseconds timeout = kPatience) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            if (const size_t at = data_.find(text, search_from_); at != std::string::npos) {
                search_from_ = at + text.size();
                return true;
            }
            if (!read_some(deadline)) {
                return false;
            }
        }
    }
    // True once the door has closed its end.
    bool wait_closed(milliseconds timeout = kPatience) {
        const auto deadline = Clock::now() + timeout;
        while (read_some(deadline)) {
        }
        return closed_;
    }

    // Data to the door, 255 escaped.
    void send(std::string_view bytes) { telnet_send(telnet_, bytes.data(), bytes.size()); }
    void send_raw(std::string_view bytes) const { sockets_.client_writes(bytes); }
    // Waits until the door has taken every byte sent so far off the socket, so that what is
    // sent next reaches it separately.
    bool door_has_read_all(milliseconds timeout = kPatience) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            int queued = 0;
            if (ioctl(sockets_.door(), FIONREAD, &queued) == 0 && queued == 0) {
                return true;
            }
            if (Clock::now() >= deadline) {
                return false;
            }
            read_some(Clock::now() + milliseconds(10));
        }
    }
    void hang_up() { sockets_.client_hangs_up(); }

    // Runs `argv` (lrzsz) in `cwd` on a pseudo-terminal of its own until it ends and the door
    // has sent `next_screen` (see CallerProgram::finish()): the door's data bytes go to the
    // program, the program's bytes go to the door with 255 escaped. What the door sent
    // meanwhile is in data() too. The program's exit code, or nothing at the deadline.
    std::optional<int> run_program(std::vector<std::string> argv, const std::string& cwd,
                                   const std::string& log, std::string_view next_screen,
                                   milliseconds timeout) {
        // The program's side of the relay: CallerProgram treats one end as the caller's line.
        testing::SocketPair plain;
        const int stop = eventfd(0, EFD_CLOEXEC);
        if (!plain.ok() || stop < 0) {
            return std::nullopt;
        }
        std::optional<int> code;
        // As a terminal program's telnet does: a protocol's short acknowledgements go out at
        // once instead of waiting for the door's acknowledgement of the one before.
        const int no_delay = 1;
        setsockopt(sockets_.client(), IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
        std::thread pump([&] { relay(plain.client(), stop); });
        try {
            CallerProgram program(std::move(argv), cwd, plain.door(), log);
            code = program.finish(timeout, next_screen);
        } catch (const std::runtime_error& error) {
            ADD_FAILURE() << error.what();
        }
        const uint64_t one = 1;
        EXPECT_EQ(::write(stop, &one, sizeof one), static_cast<ssize_t>(sizeof one));
        pump.join();
        ::close(stop);
        return code;
    }

  private:
    // Pumps between the connection and `program` until `stop` is signalled, then passes on
    // what the program had written by then.
    void relay(int program, int stop) {
        std::string to_program;
        to_program_ = &to_program;
        fcntl(program, F_SETFL, fcntl(program, F_GETFL) | O_NONBLOCK);
        char bytes[65536];
        // Each read of the program's bytes goes to the door with IAC doubled.
        auto from_program = [&] {
            for (;;) {
                const ssize_t got = ::read(program, bytes, sizeof bytes);
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got <= 0) {
                    return;
                }
                telnet_send(telnet_, bytes, static_cast<size_t>(got));
            }
        };
        for (;;) {
            pollfd fds[3] = {
                {stop, POLLIN, 0},
                {closed_ ? -1 : sockets_.client(), POLLIN, 0},
                {program, static_cast<short>(POLLIN | (to_program.empty() ? 0 : POLLOUT)), 0},
            };
            if (poll(fds, 3, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            if (fds[0].revents != 0) {
                break;
            }
            if (fds[1].revents != 0) {
                const ssize_t got = ::recv(sockets_.client(), bytes, sizeof bytes, 0);
                if (got <= 0) {
                    closed_ = true;
                } else {
                    raw_.append(bytes, static_cast<size_t>(got));
                    telnet_recv(telnet_, bytes, static_cast<size_t>(got));
                }
            }
            if ((fds[2].revents & POLLIN) != 0) {
                from_program();
            }
            if (!to_program.empty()) {
                const ssize_t wrote = ::write(program, to_program.data(), to_program.size());
                if (wrote > 0) {
                    to_program.erase(0, static_cast<size_t>(wrote));
                }
            }
        }
        from_program();
        to_program_ = nullptr;
    }

    static void on_event(telnet_t*, telnet_event_t* event, void* self) {
        auto& caller = *static_cast<TelnetCaller*>(self);
        switch (event->type) {
            case TELNET_EV_DATA:
                caller.data_.append(event->data.buffer, event->data.size);
                if (caller.to_program_ != nullptr) {
                    caller.to_program_->append(event->data.buffer, event->data.size);
                }
                caller.answer_cursor_requests();
                break;
            case TELNET_EV_SEND:
                if (caller.sockets_.client() >= 0) {
                    ::send(caller.sockets_.client(), event->data.buffer, event->data.size,
                           MSG_NOSIGNAL);
                }
                break;
            case TELNET_EV_TTYPE:
                if (event->ttype.cmd == TELNET_TTYPE_SEND) {
                    telnet_ttype_is(caller.telnet_, caller.options_.terminal_type.c_str());
                }
                break;
            default:
                break;
        }
    }

    // A terminal on row 3, column 1: the probe's character moves it one column (UTF-8) or two.
    void answer_cursor_requests() {
        constexpr std::string_view kRequest = "\x1b[6n";
        for (size_t at = data_.find(kRequest, request_scan_); at != std::string::npos;
             at = data_.find(kRequest, request_scan_)) {
            request_scan_ = at + kRequest.size();
            const int column = requests_++ == 0                            ? 1
                               : options_.cursor_reports == Answers::kUtf8 ? 2
                                                                           : 3;
            if (options_.cursor_reports != Answers::kNone) {
                send("\x1b[3;" + std::to_string(column) + "R");
            }
        }
    }

    bool read_some(Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        pollfd ready{sockets_.client(), POLLIN, 0};
        if (sockets_.client() < 0 || left.count() <= 0 ||
            poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char bytes[65536];
        const ssize_t got = ::recv(sockets_.client(), bytes, sizeof bytes, 0);
        if (got <= 0) {
            closed_ = true;
            return false;
        }
        raw_.append(bytes, static_cast<size_t>(got));
        telnet_recv(telnet_, bytes, static_cast<size_t>(got));
        return true;
    }

    ClientOptions options_;
    std::vector<telnet_telopt_t> options_table_;
    testing::SocketPair sockets_;
    telnet_t* telnet_ = nullptr;
    std::string raw_;
    std::string data_;
    size_t search_from_ = 0;
    size_t request_scan_ = 0;
    int requests_ = 0;
    bool closed_ = false;
    // While run_program() relays: the door's data bytes not yet passed to the program.
    std::string* to_program_ = nullptr;
};

// A DOOR32.SYS for a telnet caller on descriptor `handle`, 30 minutes: by default Ann Lee
// (alias ANN) on an ANSI terminal; emulation 0 is plain text.
inline std::string door32_file(int handle = kDoorFd, const std::string& real_name = "Ann Lee",
                               const std::string& alias = "ANN", int emulation = 1) {
    std::string text;
    for (const std::string& line :
         {std::string("2"), std::to_string(handle), std::string("38400"), std::string("Test BBS"),
          std::string("7"), real_name, alias, std::string("10"), std::string("30"),
          std::to_string(emulation), std::string("1")}) {
        text += line + "\r\n";
    }
    return text;
}

}  // namespace parcelon::e2e
