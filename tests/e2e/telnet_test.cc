// The real door on a telnet connection over 127.0.0.1, the way a board hands it the caller's
// socket: an inherited descriptor named by PARCELON_COM1=telnet:FD. The test plays the
// caller's telnet client (libtelnet on its side too) and, for the character set, a terminal
// that answers cursor position requests.
#include <fcntl.h>
#include <libtelnet.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/caller_keys.h"
#include "e2e/door_harness.h"
#include "platform/socket_pair.h"

namespace parcelon::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The menu's prompt and the colour of the choice typed after it, whose digits must not be
// taken for the echo of a key.
const std::string kPrompt = "Please Insert Parcelon Command : \x1b[0m\x1b[1m\x1b[33m\x1b[40m";
constexpr const char* kReturning = "Returning Back to the Bulletin Board";
// The descriptor number the door inherits the socket as.
constexpr int kDoorFd = 5;

// What the door offers and asks for first.
const std::string kOffers =
    "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x18";

enum class Answers { kNone, kUtf8, kCp437 };

struct ClientOptions {
    bool binary = true;  // agrees to binary mode both ways
    std::string terminal_type = "ANSI";
    Answers cursor_reports = Answers::kNone;
};

// The caller's telnet client on one end of a TCP connection; the other end is for the door.
class TelnetCaller {
  public:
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
    // Keys one at a time, each once the door has echoed the one before. The door empties the
    // line as an input begins, so a first key that overtakes that is sent again.
    void type(std::string_view keys) {
        for (size_t i = 0; i < keys.size(); ++i) {
            const std::string key(1, keys[i]);
            send(key);
            if (i == 0 && !wait_for(key, milliseconds(2'000))) {
                send(key);
            } else if (i == 0) {
                continue;
            }
            ASSERT_TRUE(wait_for(key)) << "no echo of " << key;
        }
    }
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

  private:
    static void on_event(telnet_t*, telnet_event_t* event, void* self) {
        auto& caller = *static_cast<TelnetCaller*>(self);
        switch (event->type) {
            case TELNET_EV_DATA:
                caller.data_.append(event->data.buffer, event->data.size);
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
};

// The door started by a board for the caller on the telnet connection.
// How the board tells the door where the caller is: an RBBS drop file and PARCELON_COM1 naming
// the descriptor, or a DOOR32.SYS file with comm type 2 and the descriptor as its handle.
struct Handoff {
    const char* door32_name = nullptr;  // the DOOR32.SYS file's name; none: RBBS
    std::vector<std::string> keywords = {};  // after the drop file's path
    RbbsCaller rbbs = {};
};

// A DOOR32.SYS for a telnet caller on descriptor `handle`, 30 minutes, ANSI.
std::string door32_file(int handle = kDoorFd) {
    std::string text;
    for (const std::string& line :
         {std::string("2"), std::to_string(handle), std::string("38400"), std::string("Test BBS"),
          std::string("7"), std::string("Ann Lee"), std::string("ANN"), std::string("10"),
          std::string("30"), std::string("1"), std::string("1")}) {
        text += line + "\r\n";
    }
    return text;
}

struct TelnetSession {
    explicit TelnetSession(ClientOptions client, const std::string& charset = "cp437",
                           const Handoff& handoff = {})
        : caller(std::move(client)) {
        DoorProcess::Options options;
        options.argv = {door_binary()};
        if (handoff.door32_name != nullptr) {
            board.write(handoff.door32_name, door32_file());
            options.argv.push_back(board.file(handoff.door32_name));
        } else {
            board.write("DORINFO1.DEF", rbbs_drop_file(handoff.rbbs));
            options.argv.push_back(board.file("DORINFO1.DEF"));
            options.env.emplace_back("PARCELON_COM1", "telnet:" + std::to_string(kDoorFd));
        }
        options.argv.insert(options.argv.end(), handoff.keywords.begin(), handoff.keywords.end());
        options.cwd = board.path();
        options.env.emplace_back("PARCELON_CHARSET", charset);
        options.inherit = {{caller.door_fd(), kDoorFd}};
        if (caller.ok()) {
            door.emplace(options);
        }
    }

    BoardDir board;
    TelnetCaller caller;
    std::optional<DoorProcess> door;
};

TEST(TelnetSession, NegotiatesServesTheMenuQuitsAndLeavesTheConnectionToTheBoard) {
    struct Case {
        const char* what;
        Handoff handoff;
        bool binary;
        std::string enter;
    };
    const Case cases[] = {
        {"PARCELON_COM1, a client in binary mode", {.keywords = {"RBBS"}}, true, "\r"},
        {"PARCELON_COM1, a client that keeps to the network terminal",
         {.keywords = {"RBBS"}},
         false,
         std::string("\r\0", 2)},
        {"DOOR32.SYS and its keyword, CR NUL in binary mode",
         {.door32_name = "DOOR32.SYS", .keywords = {"DOOR32"}},
         true,
         std::string("\r\0", 2)},
        {"door32.sys by its name, CR LF", {.door32_name = "door32.sys"}, false, "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TelnetSession s({.binary = c.binary}, "cp437", c.handoff);
        ASSERT_TRUE(s.caller.ok());
        ASSERT_TRUE(s.caller.wait_for(kPrompt)) << last_received(s.caller.data());
        EXPECT_TRUE(s.caller.raw().starts_with(kOffers)) << last_received(s.caller.raw());
        s.caller.type("3");
        s.caller.send(c.enter);
        ASSERT_TRUE(s.caller.wait_for(kReturning)) << last_received(s.caller.unmatched());
        EXPECT_EQ(s.door->wait_exit(kPatience), 0);
        // The door has gone; the board's descriptor still reaches the caller.
        const std::string back = "back at the board";
        ASSERT_EQ(::send(s.caller.door_fd(), back.data(), back.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(back.size()));
        EXPECT_TRUE(s.caller.wait_for(back));
    }
}

TEST(TelnetSession, TheCallerClosingTheConnectionEndsTheDoor) {
    TelnetSession s({}, "cp437", {.door32_name = "door32.sys"});
    ASSERT_TRUE(s.caller.ok());
    ASSERT_TRUE(s.caller.wait_for(kPrompt)) << last_received(s.caller.data());
    s.caller.hang_up();
    EXPECT_EQ(s.door->wait_exit(milliseconds(5'000)), 0);
}

TEST(TelnetSession, ByteTwoFiftyFiveIsEscapedBothWays) {
    Handoff handoff{.keywords = {"RBBS"}};
    handoff.rbbs.first_name =
        "J\xff"
        "E";
    TelnetSession s({}, "cp437", handoff);
    ASSERT_TRUE(s.caller.ok());
    ASSERT_TRUE(s.caller.wait_for(kPrompt)) << last_received(s.caller.data());
    s.caller.type("2");
    // IAC IAC is one data byte, which the input drops like any code above 127; it must not
    // swallow the Enter behind it.
    s.caller.send_raw("\xff\xff");
    ASSERT_TRUE(s.caller.door_has_read_all());
    s.caller.send("\r");
    ASSERT_TRUE(
        s.caller.wait_for("From: J\xff"
                          "E DOE"))
        << last_received(s.caller.unmatched());
    EXPECT_NE(s.caller.raw().find("From: J\xff\xff"
                                  "E DOE"),
              std::string::npos);
    s.caller.hang_up();
    EXPECT_EQ(s.door->wait_exit(kPatience), 0);
}

TEST(TelnetSession, TheCallersCharacterSetIsAskedForOrNamed) {
    struct Case {
        const char* what;
        std::string charset;
        std::string terminal_type;
        Answers answers;
        std::string heading;
    };
    const std::string kUtf8 = "\u25a0 MAIN MENU \u25a0";
    const std::string kCp437 = "\xfe MAIN MENU \xfe";
    const Case cases[] = {
        {"a UTF-8 terminal", "auto", "XTERM-256COLOR", Answers::kUtf8, kUtf8},
        {"a CP437 terminal", "auto", "ANSI", Answers::kCp437, kCp437},
        {"a terminal that does not answer", "auto", "ANSI", Answers::kNone, kCp437},
        {"a terminal type that names UTF-8", "auto", "xterm-utf8", Answers::kNone, kUtf8},
        {"set by the sysop", "utf8", "ANSI", Answers::kCp437, kUtf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TelnetSession s({.terminal_type = c.terminal_type, .cursor_reports = c.answers}, c.charset,
                        {.keywords = {"RBBS"}});
        ASSERT_TRUE(s.caller.ok());
        ASSERT_TRUE(s.caller.wait_for(c.heading)) << last_received(s.caller.data());
        if (c.answers != Answers::kNone && c.charset == "auto") {
            // Blanks over the probe's character, the cursor back where it was.
            const std::string blanks(c.answers == Answers::kUtf8 ? 1 : 2, ' ');
            EXPECT_NE(s.caller.data().find("\x1b[3;1H" + blanks + "\x1b[3;1H"), std::string::npos);
        }
        // The answers were not typing: the prompt takes the choice alone.
        ASSERT_TRUE(s.caller.wait_for(kPrompt));
        s.caller.type("3");
        s.caller.send("\r");
        EXPECT_TRUE(s.caller.wait_for(kReturning)) << last_received(s.caller.unmatched());
        EXPECT_EQ(s.door->wait_exit(kPatience), 0);
    }
}

TEST(TelnetSession, ADescriptorThatIsNoSocketEndsTheSessionWithOneNotice) {
    BoardDir board;
    board.write("DORINFO1.DEF", rbbs_drop_file({}));
    board.write("door32.sys", door32_file(9));
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    const std::string kByPort =
        "Cannot open the caller's line, port 1 (setting PARCELON_COM1, device telnet:9): ";
    const std::string kByDoor32 =
        "Cannot open the caller's line, descriptor 9 (DOOR32.SYS comm type 2, telnet): ";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::pair<int, int>> inherited;
        std::string notice;
    };
    const Case cases[] = {
        {"a setting, nothing inherited",
         {"DORINFO1.DEF", "RBBS"},
         {},
         kByPort + "not an open descriptor."},
        {"a setting, a pipe",
         {"DORINFO1.DEF", "RBBS"},
         {{pipe_fds[0], 9}},
         kByPort + "not a socket."},
        {"a drop file, nothing inherited",
         {"door32.sys"},
         {},
         kByDoor32 + "not an open descriptor."},
        {"a drop file, a pipe", {"door32.sys"}, {{pipe_fds[0], 9}}, kByDoor32 + "not a socket."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int output[2];
        ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
        DoorProcess::Options options;
        options.argv = {door_binary(), board.file(c.args[0])};
        options.argv.insert(options.argv.end(), c.args.begin() + 1, c.args.end());
        options.cwd = board.path();
        options.env = {{"PARCELON_COM1", "telnet:9"}};
        options.inherit = c.inherited;
        options.inherit.emplace_back(output[1], 2);  // the door's standard error
        DoorProcess door(options);
        ::close(output[1]);
        EXPECT_EQ(door.wait_exit(kPatience), 0);
        std::string said;
        char bytes[1024];
        for (ssize_t got; (got = ::read(output[0], bytes, sizeof bytes)) > 0;) {
            said.append(bytes, static_cast<size_t>(got));
        }
        ::close(output[0]);
        EXPECT_EQ(said, "parcelon: " + c.notice + "\n");
    }
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

}  // namespace
}  // namespace parcelon::e2e
