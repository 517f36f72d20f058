#include "platform/line/terminal_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace parcelon::platform {

namespace {

// Opens the device for reading and writing, but only a terminal: a path that names a regular
// file (the message base, a log) would have it written over with the caller's screens. The
// kind is looked at through a descriptor that can neither read nor write (O_PATH); the device
// opened read-write must then be that same file, and a terminal.
int open_terminal_device(const std::string& device, int& fd) {
    fd = -1;
    const int path_fd = ::open(device.c_str(), O_PATH | O_CLOEXEC);
    if (path_fd < 0) {
        return errno;
    }
    struct stat named {};
    const bool character_device = fstat(path_fd, &named) == 0 && S_ISCHR(named.st_mode);
    ::close(path_fd);
    if (!character_device) {
        return ENOTTY;
    }
    const int opened = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) {
        return errno;
    }
    struct stat found {};
    if (fstat(opened, &found) != 0 || found.st_dev != named.st_dev ||
        found.st_ino != named.st_ino || !S_ISCHR(found.st_mode) || !isatty(opened)) {
        ::close(opened);
        return ENOTTY;
    }
    // O_NONBLOCK only keeps open() from waiting for the carrier.
    const int flags = fcntl(opened, F_GETFL);
    if (flags >= 0) {
        fcntl(opened, F_SETFL, flags & ~O_NONBLOCK);
    }
    fd = opened;
    return 0;
}

}  // namespace

TerminalLine::~TerminalLine() {
    close();
}

int TerminalLine::open_device(const std::string& path, int16_t databits, int16_t parity,
                              int32_t baud, int16_t flow) {
    close();
    int fd = -1;
    if (const int error = open_terminal_device(path, fd); error != 0) {
        return error;
    }
    if (const int error = take(fd, databits, parity, baud, flow); error != 0) {
        ::close(fd);
        return error;
    }
    owned_ = true;
    return 0;
}

int TerminalLine::open_descriptor(int fd, int16_t flow) {
    close();
    if (fcntl(fd, F_GETFD) < 0) {
        return EBADF;
    }
    if (!isatty(fd)) {
        return ENOTTY;
    }
    return take(fd, 8, 0, 0, flow);
}

int TerminalLine::take(int fd, int16_t databits, int16_t parity, int32_t baud, int16_t flow) {
    if (const int error = mode_.take(fd, databits, parity, baud, flow); error != 0) {
        return error;
    }
    int modem_lines = 0;
    watch_dcd_ = ioctl(fd, TIOCMGET, &modem_lines) == 0 && (modem_lines & TIOCM_CAR) != 0;
    owned_ = false;
    start(fd, fd);
    return 0;
}

void TerminalLine::close() {
    if (!is_open()) {
        return;
    }
    const int fd = read_fd();
    const bool drain = !carrier_lost();
    finish();
    mode_.give_back(drain);
    if (owned_) {
        // Output that is still stuck would make close() wait for the driver's closing time.
        if (queued_output(fd) > 0) {
            tcflush(fd, TCOFLUSH);
        }
        ::close(fd);
    }
    owned_ = false;
    watch_dcd_ = false;
}

void TerminalLine::flush() {
    if (!is_open()) {
        return;
    }
    if (tcflush(read_fd(), TCIFLUSH) != 0) {
        ByteLine::flush();
        return;
    }
    drop_received();
}

void TerminalLine::hang_up_modem() {
    constexpr int kHangUpMs = 500;
    // What was sent goes out before the line drops.
    for (int waited = 0; waited < kHangUpMs * 4 && queued_output(write_fd()) > 0; waited += 20) {
        nap(20);
    }
    int dtr = TIOCM_DTR;
    if (ioctl(write_fd(), TIOCMBIC, &dtr) == 0) {
        nap(kHangUpMs);
        ioctl(write_fd(), TIOCMBIS, &dtr);
    }
}

bool TerminalLine::modem_carrier_gone() {
    int modem_lines = 0;
    return watch_dcd_ && ioctl(read_fd(), TIOCMGET, &modem_lines) == 0 &&
           (modem_lines & TIOCM_CAR) == 0;
}

}  // namespace parcelon::platform
