/*
 * Runs open_caller_line against a fake line, once for each way a session can name its line. The
 * comm type decides the path: port and local sessions go through open() with a port number, serial
 * and telnet ones through open_inherited() with a descriptor. The fake records the arguments and
 * returns the chosen errno value, and a failure has to come back as a SessionEnd whose notice also
 * stands on the sysop's screen.
 */
#include "terminal/caller_line.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/fake_platform.h"

namespace parcelon {
namespace {

using testing::FakeDoor;

// The line is opened the way the drop file describes it; when it cannot be, the session ends
// at once with one line that says where to look: the port with its setting and device, or the
// descriptor with its comm type.
TEST(OpenCallerLine, OpensTheLineTheSessionNamesOrEndsWithWhereToLook) {
    // In the notices a port's device is numbered one lower than the port, so port 3 is /dev/ttyS2.
    // Port 7 is out of range and its notice names the setting but no device.
    struct Case {
        const char* what;
        const char* cmdline;
        CommType comm_type;
        int16_t port;
        int handle;
        int open_result;
        // The port comes first; the 8 and the closing 1 match the DATABITS and FLOWCTL set in the
        // loop.
        std::vector<int> open_args;       // expected, of open(); empty: not called
        // The first number tells the kind of line: 0 for serial, 1 for a socket that speaks
        // telnet, 2 for a socket with plain bytes. The second is the descriptor.
        std::vector<int> inherited_args;  // expected, of open_inherited(); empty: not called
        const char* notice;               // empty: the line is open
        // Matters for the telnet comm type, where it picks between kinds 1 and 2 and between
        // "telnet" and "socket" in the notice.
        SocketSetting socket_setting = SocketSetting::kPlain;
    } cases[] = {
        {"a port", "D RBBS", CommType::kPort, 2, -1, 0, {2, 0, 8, 0, 0, 1}, {}, ""},
        {"a port without permission",
         "D RBBS",
         CommType::kPort,
         3,
         -1,
         EACCES,
         {3, 0, 8, 0, 0, 1},
         {},
         "Cannot open the caller's line, port 3 (setting PARCELON_COM3, device /dev/ttyS2): "
         "Permission denied."},
        {"a port whose setting is no terminal",
         "D RBBS",
         CommType::kPort,
         1,
         -1,
         ENOTTY,
         {1, 0, 8, 0, 0, 1},
         {},
         "Cannot open the caller's line, port 1 (setting PARCELON_COM1, device /dev/ttyS0): "
         "not a terminal device."},
        {"a port past 4",
         "D RBBS",
         CommType::kPort,
         7,
         -1,
         EINVAL,
         {7, 0, 8, 0, 0, 1},
         {},
         "Cannot open the caller's line, port 7 (setting PARCELON_COM7): the port is not 1 to "
         "4."},
        {"the console", "LOCAL", CommType::kPort, 0, -1, 0, {0, 0, 8, 0, 0, 1}, {}, ""},
        {"a local login from a drop file",
         "LOCAL",
         CommType::kLocal,
         0,
         -1,
         0,
         {0, 0, 8, 0, 0, 1},
         {},
         ""},
        {"a serial descriptor", "D DOOR32", CommType::kSerial, 0, 5, 0, {}, {0, 5, 1}, ""},
        {"a serial descriptor that is not open",
         "D DOOR32",
         CommType::kSerial,
         0,
         5,
         EBADF,
         {},
         {0, 5, 1},
         "Cannot open the caller's line, descriptor 5 (DOOR32.SYS comm type 1, serial): not an "
         "open descriptor."},
        {"a serial descriptor that is no terminal",
         "D DOOR32",
         CommType::kSerial,
         0,
         9,
         ENOTTY,
         {},
         {0, 9, 1},
         "Cannot open the caller's line, descriptor 9 (DOOR32.SYS comm type 1, serial): not a "
         "terminal device."},
        {"the door's own standard output",
         "D DOOR32",
         CommType::kSerial,
         0,
         1,
         EINVAL,
         {},
         {0, 1, 1},
         "Cannot open the caller's line, descriptor 1 (DOOR32.SYS comm type 1, serial): 0, 1 "
         "and 2 are the door's own standard input, output and error."},
        {"a socket: plain bytes", "D DOOR32", CommType::kTelnet, 0, 6, 0, {}, {2, 6, 1}, ""},
        {"a socket that speaks telnet", "D DOOR32", CommType::kTelnet, 0, 6, 0, {}, {1, 6, 1},
         "", SocketSetting::kTelnet},
        {"a telnet socket on a line that speaks no telnet",
         "D DOOR32",
         CommType::kTelnet,
         0,
         6,
         EPROTONOSUPPORT,
         {},
         {1, 6, 1},
         "Cannot open the caller's line, descriptor 6 (DOOR32.SYS comm type 2, telnet): "
         "Protocol not supported.",
         SocketSetting::kTelnet},
        {"a socket that is not connected",
         "D DOOR32",
         CommType::kTelnet,
         0,
         16,
         ENOTCONN,
         {},
         {2, 16, 1},
         "Cannot open the caller's line, descriptor 16 (DOOR32.SYS comm type 2, socket): a "
         "socket that is not connected."},
        {"a port the board listens on and does not answer",
         "D RBBS",
         CommType::kPort,
         1,
         -1,
         ETIMEDOUT,
         {1, 0, 8, 0, 0, 1},
         {},
         "Cannot open the caller's line, port 1 (setting PARCELON_COM1, device /dev/ttyS0): no "
         "answer within 5 seconds."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDoor f(c.cmdline);
        f.door.settings.socket = c.socket_setting;
        // The line is closed and its record cleared once the door is built, so the count and
        // arguments checked below come from open_caller_line alone.
        f.fake.line.close();
        f.fake.line.open_count = 0;
        f.fake.line.open_args.clear();
        Session& s = f.door.SESSION;
        s.comm_type = c.comm_type;
        s.COMPORT = c.port;
        s.comm_handle = c.handle;
        s.DATABITS = 8;
        s.FLOWCTL = 1;
        // Has to be set before the call. It serves both ways of opening: 0 succeeds, and an errno
        // value is the reason the notice must explain.
        f.fake.line.open_result = c.open_result;
        std::string notice;
        bool ended = false;
        // Catching SessionEnd here lets the loop go on to the remaining cases; an exception of
        // another type still fails the test.
        try {
            open_caller_line(f.door);
        } catch (const SessionEnd& end) {
            ended = true;
            notice = end.notice;
        }
        // The expected notice doubles as the expected outcome: an empty one means the call returns
        // normally. Keeping ended apart from notice also catches a session that ends without a
        // word.
        EXPECT_EQ(ended, *c.notice != '\0');
        EXPECT_EQ(notice, c.notice);
        // The count covers both ways of opening, so 1 also shows that a failed open is not tried
        // again by the other way.
        EXPECT_EQ(f.fake.line.open_count, 1);
        EXPECT_EQ(f.fake.line.open_args, c.open_args);
        EXPECT_EQ(f.fake.line.inherited_args, c.inherited_args);
        if (ended) {
            // The sysop sees it in the window, which wraps at 80 columns.
            std::string shown = f.screen_text();
            // The port 3 notice has 100 characters and so takes more than one row; without the
            // line breaks it can be found as one piece.
            std::erase(shown, '\n');
            EXPECT_NE(shown.find(notice), std::string::npos) << shown;
            // The line never opened, so the notice is for the sysop and no byte of it may go to
            // the caller.
            EXPECT_TRUE(f.fake.line.sent.empty());
        }
    }
}

}  // namespace
}  // namespace parcelon
