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
#include "e2e/telnet_caller.h"

namespace parcelon::e2e {
namespace {

// The menu's prompt and the colour of the choice typed after it, whose digits must not be
// taken for the echo of a key.
const std::string kPrompt = "Please Insert Parcelon Command : \x1b[0m\x1b[1m\x1b[33m\x1b[40m";
constexpr const char* kReturning = "Returning Back to the Bulletin Board";

// What the door offers and asks for first.
const std::string kOffers =
    "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x18";

// The door started by a board for the caller on the telnet connection.
// How the board tells the door where the caller is: an RBBS drop file and PARCELON_COM1 naming
// the descriptor, or a DOOR32.SYS file with comm type 2 and the descriptor as its handle.
struct Handoff {
    const char* door32_name = nullptr;  // the DOOR32.SYS file's name; none: RBBS
    std::vector<std::string> keywords = {};  // after the drop file's path
    RbbsCaller rbbs = {};
    // The socket is the door's standard input and output, named telnet:0, as inetd hands it.
    bool on_standard_streams = false;
};

struct TelnetSession {
    explicit TelnetSession(ClientOptions client, const std::string& charset = "cp437",
                           const Handoff& handoff = {})
        : caller(std::move(client)) {
        DoorProcess::Options options;
        options.argv = {door_binary()};
        if (handoff.door32_name != nullptr) {
            board.write(handoff.door32_name, door32_file());
            options.argv.push_back(board.file(handoff.door32_name));
            // A DOOR32.SYS socket is plain unless the sysop says it carries telnet.
            options.env.emplace_back("PARCELON_SOCKET", "telnet");
        } else {
            board.write("DORINFO1.DEF", rbbs_drop_file(handoff.rbbs));
            options.argv.push_back(board.file("DORINFO1.DEF"));
            const int fd = handoff.on_standard_streams ? 0 : kDoorFd;
            options.env.emplace_back("PARCELON_COM1", "telnet:" + std::to_string(fd));
        }
        options.argv.insert(options.argv.end(), handoff.keywords.begin(), handoff.keywords.end());
        options.cwd = board.path();
        options.env.emplace_back("PARCELON_CHARSET", charset);
        if (handoff.on_standard_streams) {
            options.stdin_fd = options.stdout_fd = caller.door_fd();
        } else {
            options.inherit = {{caller.door_fd(), kDoorFd}};
        }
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
        type(s.caller, "3");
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

// The door's keyboard is not the caller's socket: a telnet client switching to line mode sends
// IAC DONT SGA, whose option byte is a Ctrl-C, the sysop's key to end the session.
TEST(TelnetSession, ASocketOnStandardInputAndOutputIsTheCallersAlone) {
    TelnetSession s({}, "cp437", {.keywords = {"RBBS"}, .on_standard_streams = true});
    ASSERT_TRUE(s.caller.ok());
    ASSERT_TRUE(s.caller.wait_for(kPrompt)) << last_received(s.caller.data());
    s.caller.send_raw("\xff\xfe\x03");
    type(s.caller, "3");
    s.caller.send("\r");
    ASSERT_TRUE(s.caller.wait_for(kReturning)) << last_received(s.caller.unmatched());
    EXPECT_EQ(s.caller.data().find("The Sysop has ended your session."), std::string::npos);
    EXPECT_EQ(s.door->wait_exit(kPatience), 0);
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
    type(s.caller, "2");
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
        type(s.caller, "3");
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
    // The drop file's socket is looked at as the file is read: the notice names its line.
    const std::string kByDoor32 = "Door Data File " + board.file("door32.sys") + ", line 2: ";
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
         kByDoor32 + "descriptor 9 is not open."},
        {"a drop file, a pipe",
         {"door32.sys"},
         {{pipe_fds[0], 9}},
         kByDoor32 + "descriptor 9 is not a socket."},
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
