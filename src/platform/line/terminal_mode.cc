#include "platform/line/terminal_mode.h"

#include <sys/ioctl.h>
#include <time.h>

#include <cerrno>

namespace parcelon::platform {

namespace {

// Queued output gets this long to go out after the terminal last took some (output held back
// by XOFF or CTS takes nothing), and this long in all.
constexpr int kDrainStallMs = 500;
constexpr int kDrainLimitMs = 2'000;
constexpr int kDrainStepMs = 20;

// The termios speed constant for a speed in bits per second; 0 when Linux has none.
speed_t speed_constant(int32_t baud) {
    struct Speed {
        int32_t baud;
        speed_t constant;
    };
    static constexpr Speed kSpeeds[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    };
    for (const Speed& s : kSpeeds) {
        if (s.baud == baud) {
            return s.constant;
        }
    }
    return 0;
}

tcflag_t size_flag(int16_t databits) {
    switch (databits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

// 0 none, 1 odd, 2 even, 3 mark, 4 space; anything else is taken for none.
tcflag_t parity_flags(int16_t parity) {
    switch (parity) {
        case 1:
            return PARENB | PARODD;
        case 2:
            return PARENB;
        case 3:
            return PARENB | PARODD | CMSPAR;
        case 4:
            return PARENB | CMSPAR;
        default:
            return 0;
    }
}

// tcdrain() would wait for ever on output held back by XOFF.
void drain(int fd) {
    int queued = queued_output(fd);
    int still = 0;
    for (int waited = 0; queued > 0 && waited < kDrainLimitMs && still < kDrainStallMs;
         waited += kDrainStepMs) {
        nap(kDrainStepMs);
        const int now = queued_output(fd);
        still = now < queued ? 0 : still + kDrainStepMs;
        queued = now;
    }
}

}  // namespace

int queued_output(int fd) {
    int queued = 0;
    return ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

void nap(int ms) {
    const timespec pause{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000};
    nanosleep(&pause, nullptr);
}

termios TerminalMode::line_settings(const termios& found, int16_t databits, int16_t parity,
                                    int32_t baud, int16_t flow) {
    termios settings = found;
    settings.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    settings.c_oflag &= ~OPOST;
    settings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag |= CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;

    if (baud != 0) {
        settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR);
        settings.c_cflag |= size_flag(databits) | parity_flags(parity);
        // A speed Linux cannot set keeps the one the board left.
        if (speed_t speed = speed_constant(baud); speed != 0) {
            cfsetispeed(&settings, speed);
            cfsetospeed(&settings, speed);
        }
    }

    settings.c_cflag &= ~CRTSCTS;
    if (flow == 1 || flow == 3) {
        settings.c_iflag |= IXON | IXOFF;
    }
    if (flow == 2 || flow == 3) {
        settings.c_cflag |= CRTSCTS;
    }
    return settings;
}

int TerminalMode::take(int fd, int16_t databits, int16_t parity, int32_t baud, int16_t flow) {
    termios found{};
    if (tcgetattr(fd, &found) != 0) {
        return errno;
    }
    termios settings = line_settings(found, databits, parity, baud, flow);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        return errno;
    }
    fd_ = fd;
    original_ = found;
    saved_ = true;
    transparent_ = false;
    return 0;
}

void TerminalMode::give_back(bool drain_first) {
    if (!saved_) {
        return;
    }
    if (drain_first) {
        drain(fd_);
    }
    tcsetattr(fd_, TCSANOW, &original_);
    saved_ = false;
    transparent_ = false;
    fd_ = -1;
}

void TerminalMode::set_transparent(bool on) {
    if (!saved_ || transparent_ == on) {
        return;
    }
    if (!on) {
        tcsetattr(fd_, TCSANOW, &before_transparent_);
        transparent_ = false;
        return;
    }
    termios settings{};
    if (tcgetattr(fd_, &settings) != 0) {
        return;
    }
    before_transparent_ = settings;
    // Output held by an XOFF goes on at once: the terminal restarts it when IXON goes off.
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    transparent_ = tcsetattr(fd_, TCSANOW, &settings) == 0;
}

}  // namespace parcelon::platform
