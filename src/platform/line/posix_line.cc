#include "platform/line/posix_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/clock/posix_signals.h"

namespace parcelon::platform {

namespace {

// How long send() waits for a line that takes no byte at all (output held by XOFF or CTS, or
// a line that died without telling) before it takes the caller for gone.
constexpr int kSendStallLimitMs = 60'000;
// One slice of that wait; the carrier is checked between slices.
constexpr int kSendWaitSliceMs = 1'000;
// Received bytes the line holds for the door at most; more that arrive before the door reads
// are dropped, as a serial port drops what overruns its buffer.
constexpr size_t kReceiveLimit = 64 * 1024;
// How long close() lets queued output drain before the saved settings come back.
constexpr int kCloseDrainLimitMs = 2'000;
constexpr int kCloseDrainStepMs = 20;

// True when `value` starts with the lower-case `word` in any letter case.
bool starts_with_word(std::string_view value, std::string_view word) {
    if (value.size() < word.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        char c = value[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != word[i]) {
            return false;
        }
    }
    return true;
}

bool is_stdio_setting(const std::string& value) {
    return value.size() == 5 && starts_with_word(value, "stdio");
}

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

int64_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

void sleep_ms(int ms) {
    timespec pause{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000};
    nanosleep(&pause, nullptr);
}

int queued_output(int fd) {
    int queued = 0;
    return ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

bool same_terminal(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

// Switches a descriptor to non-blocking writes for one send() and back afterwards; the file
// description may be shared with the board, which must get it back as it was.
class NonBlockingWrites {
  public:
    explicit NonBlockingWrites(int fd) : fd_(fd), flags_(fcntl(fd, F_GETFL)) {
        if (flags_ >= 0 && (flags_ & O_NONBLOCK) == 0) {
            changed_ = fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK) == 0;
        }
    }
    ~NonBlockingWrites() {
        if (changed_) {
            fcntl(fd_, F_SETFL, flags_);
        }
    }
    NonBlockingWrites(const NonBlockingWrites&) = delete;
    NonBlockingWrites& operator=(const NonBlockingWrites&) = delete;

  private:
    int fd_;
    int flags_;
    bool changed_ = false;
};

// Opens the device of a port setting for reading and writing, but only a terminal: a setting
// that names a regular file (the message base, a log) would have it written over with the
// caller's screens. The kind is looked at through a descriptor that can neither read nor write
// (O_PATH); the device opened read-write must then be that same file, and a terminal.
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
    fd = opened;
    return 0;
}

}  // namespace

PosixLine::~PosixLine() {
    close();
}

std::string PosixLine::device_setting(int port) {
    std::string name = "PARCELON_COM" + std::to_string(port);
    const char* value = std::getenv(name.c_str());
    if (value != nullptr && *value != '\0') {
        return value;
    }
    return "/dev/ttyS" + std::to_string(port - 1);
}

std::optional<int> PosixLine::telnet_descriptor(const std::string& setting) {
    constexpr std::string_view kPrefix = "telnet:";
    if (!starts_with_word(setting, kPrefix)) {
        return std::nullopt;
    }
    const std::string number = setting.substr(kPrefix.size());
    if (number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stoi(number);
}

std::string PosixLine::device_name(int16_t port) const {
    return port >= 1 && port <= 4 ? device_setting(port) : std::string();
}

bool PosixLine::stdio_configured() {
    for (int port = 1; port <= 4; ++port) {
        const std::string setting = device_setting(port);
        if (is_stdio_setting(setting)) {
            return true;
        }
        // A board that starts the door the way inetd does hands it the caller's socket as its
        // standard input and output.
        const std::optional<int> socket_fd = telnet_descriptor(setting);
        if (socket_fd && *socket_fd >= 0 && *socket_fd <= 2) {
            return true;
        }
    }
    return false;
}

int PosixLine::open(int16_t port, int16_t irq, int16_t databits, int16_t parity, int32_t baud,
                    int16_t flow) {
    close();
    telnet_.reset();
    lost_ = false;
    buffer_.clear();
    head_ = 0;
    if (port == 0) {
        return 0;
    }
    if (port < 1 || port > 4) {
        return EINVAL;
    }
    install_signal_handlers();

    std::string device = device_setting(port);
    if (std::optional<int> socket_fd = telnet_descriptor(device)) {
        telnet_ = std::make_unique<TelnetLine>(*socket_fd);
        return telnet_->open(port, irq, databits, parity, baud, flow);
    }
    if (is_stdio_setting(device)) {
        stdio_ = true;
        owned_ = false;
        read_fd_ = 0;
        write_fd_ = 1;
        if (isatty(read_fd_)) {
            read_state_.fd = read_fd_;
            configure(read_state_, databits, parity, baud, flow);
        }
        if (isatty(write_fd_) && !(read_state_.saved && same_terminal(read_fd_, write_fd_))) {
            write_state_.fd = write_fd_;
            configure(write_state_, databits, parity, baud, flow);
        }
    } else {
        int fd = -1;
        if (const int error = open_terminal_device(device, fd); error != 0) {
            return error;
        }
        // O_NONBLOCK only keeps open() from waiting for the carrier.
        int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) {
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        }
        stdio_ = false;
        owned_ = true;
        read_fd_ = fd;
        write_fd_ = fd;
        read_state_.fd = fd;
        if (const int error = configure(read_state_, databits, parity, baud, flow); error != 0) {
            ::close(fd);
            read_fd_ = write_fd_ = -1;
            read_state_ = {};
            return error;
        }
    }
    start_watching();
    return 0;
}

int PosixLine::open_inherited(Inherited kind, int fd, int16_t flow) {
    close();
    telnet_.reset();
    lost_ = false;
    buffer_.clear();
    head_ = 0;
    // The door's own standard streams are its console (or, as "stdio", the caller's line).
    if (fd <= 2) {
        return EINVAL;
    }
    if (kind == Inherited::kTelnetSocket) {
        telnet_ = std::make_unique<TelnetLine>(fd);
        return telnet_->open(1, 0, 8, 0, 0, flow);
    }
    if (fcntl(fd, F_GETFD) < 0) {
        return EBADF;
    }
    if (!isatty(fd)) {
        return ENOTTY;
    }
    install_signal_handlers();
    stdio_ = false;
    owned_ = false;
    read_fd_ = fd;
    write_fd_ = fd;
    read_state_.fd = fd;
    if (const int error = configure(read_state_, 8, 0, 0, flow); error != 0) {
        read_fd_ = write_fd_ = -1;
        read_state_ = {};
        return error;
    }
    start_watching();
    return 0;
}

void PosixLine::start_watching() {
    int modem_lines = 0;
    watch_dcd_ = ioctl(read_fd_, TIOCMGET, &modem_lines) == 0 && (modem_lines & TIOCM_CAR) != 0;
    hang_ups_at_open_ = hang_up_signals();
    terminations_at_open_ = termination_signals();
    open_ = true;
}

termios PosixLine::line_settings(const termios& found, int16_t databits, int16_t parity,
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

int PosixLine::configure(TerminalState& state, int16_t databits, int16_t parity, int32_t baud,
                         int16_t flow) {
    termios found{};
    if (tcgetattr(state.fd, &found) != 0) {
        return errno;
    }
    state.original = found;
    state.saved = true;
    termios settings = line_settings(found, databits, parity, baud, flow);
    if (tcsetattr(state.fd, TCSANOW, &settings) != 0) {
        int error = errno;
        state.saved = false;
        return error;
    }
    return 0;
}

void PosixLine::restore(TerminalState& state, bool drain) {
    if (!state.saved) {
        return;
    }
    if (drain) {
        // tcdrain() would wait for ever on output held back by XOFF.
        for (int waited = 0; waited < kCloseDrainLimitMs && queued_output(state.fd) > 0;
             waited += kCloseDrainStepMs) {
            sleep_ms(kCloseDrainStepMs);
        }
    }
    tcsetattr(state.fd, TCSANOW, &state.original);
    state = {};
}

void PosixLine::make_transparent(TerminalState& state, bool on) {
    if (!state.saved || state.transparent == on) {
        return;
    }
    if (!on) {
        tcsetattr(state.fd, TCSANOW, &state.before_transparent);
        state.transparent = false;
        return;
    }
    termios settings{};
    if (tcgetattr(state.fd, &settings) != 0) {
        return;
    }
    state.before_transparent = settings;
    // Output held by an XOFF goes on at once: the terminal restarts it when IXON goes off.
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    state.transparent = tcsetattr(state.fd, TCSANOW, &settings) == 0;
}

void PosixLine::set_transparent(bool on) {
    if (telnet_) {
        telnet_->set_transparent(on);
        return;
    }
    if (!open_ || transparent_ == on) {
        return;
    }
    make_transparent(read_state_, on);
    make_transparent(write_state_, on);
    // A transfer sends piece after piece: writes stay non-blocking for all of it rather than
    // being switched over for each send(). Nothing else uses the descriptor meanwhile.
    if (on) {
        flags_before_transparent_ = fcntl(write_fd_, F_GETFL);
        if (flags_before_transparent_ >= 0 && (flags_before_transparent_ & O_NONBLOCK) == 0) {
            fcntl(write_fd_, F_SETFL, flags_before_transparent_ | O_NONBLOCK);
        }
    } else if (flags_before_transparent_ >= 0) {
        fcntl(write_fd_, F_SETFL, flags_before_transparent_);
    }
    transparent_ = on;
}

void PosixLine::close() {
    if (telnet_) {
        telnet_->close();
        return;
    }
    if (!open_) {
        return;
    }
    set_transparent(false);
    bool drain = !lost_;
    restore(write_state_, drain);
    restore(read_state_, drain);
    if (owned_) {
        // Output that is still stuck would make close() wait for the driver's closing time.
        if (queued_output(read_fd_) > 0) {
            tcflush(read_fd_, TCOFLUSH);
        }
        ::close(read_fd_);
    }
    open_ = false;
    stdio_ = false;
    owned_ = false;
    watch_dcd_ = false;
    read_fd_ = -1;
    write_fd_ = -1;
    buffer_.clear();
    head_ = 0;
}

bool PosixLine::check_carrier() {
    if (lost_) {
        return true;
    }
    if (hang_up_signals() != hang_ups_at_open_) {
        lost_ = true;
        return true;
    }
    if (watch_dcd_) {
        int modem_lines = 0;
        if (ioctl(read_fd_, TIOCMGET, &modem_lines) == 0 && (modem_lines & TIOCM_CAR) == 0) {
            lost_ = true;
            return true;
        }
    }
    return false;
}

void PosixLine::fill() {
    pollfd ready{read_fd_, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) {
        return;
    }
    if ((ready.revents & POLLNVAL) != 0) {
        lost_ = true;
        return;
    }
    buffer_.erase(0, head_);
    head_ = 0;
    // After poll() said readable a read never blocks: there are bytes, or the end has come.
    char bytes[4096];
    ssize_t got = read(read_fd_, bytes, sizeof bytes);
    if (got > 0) {
        const size_t room = kReceiveLimit - std::min(kReceiveLimit, buffer_.size());
        buffer_.append(bytes, std::min(room, static_cast<size_t>(got)));
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        lost_ = true;
    }
}

int PosixLine::wait_fd() const {
    if (telnet_) {
        return telnet_->wait_fd();
    }
    return open_ && !lost_ ? read_fd_ : -1;
}

bool PosixLine::has_buffered() const {
    if (telnet_) {
        return telnet_->has_buffered();
    }
    return open_ && head_ < buffer_.size();
}

std::string PosixLine::terminal_type() const {
    return telnet_ ? telnet_->terminal_type() : std::string();
}

void PosixLine::flush() {
    if (telnet_) {
        telnet_->flush();
        return;
    }
    if (!open_) {
        return;
    }
    if (tcflush(read_fd_, TCIFLUSH) != 0) {
        // Not a terminal: read away what has arrived so far (bounded, the peer may not stop).
        for (int round = 0; round < 64 && !lost_; ++round) {
            buffer_.clear();
            head_ = 0;
            fill();
            if (buffer_.empty()) {
                break;
            }
        }
    }
    buffer_.clear();
    head_ = 0;
}

int PosixLine::data_waiting() {
    if (telnet_) {
        return telnet_->data_waiting();
    }
    if (!open_ || check_carrier()) {
        return 0;
    }
    if (head_ == buffer_.size()) {
        fill();
        if (lost_) {
            return 0;
        }
    }
    size_t waiting = buffer_.size() - head_;
    return waiting > 0x7fff ? 0x7fff : static_cast<int>(waiting);
}

int PosixLine::read_byte() {
    if (telnet_) {
        return telnet_->read_byte();
    }
    if (!open_ || head_ >= buffer_.size()) {
        return -1;
    }
    int byte = static_cast<unsigned char>(buffer_[head_++]);
    if (head_ == buffer_.size()) {
        buffer_.clear();
        head_ = 0;
    }
    return byte;
}

size_t PosixLine::receive(char* into, size_t room) {
    if (telnet_) {
        return telnet_->receive(into, room);
    }
    if (room == 0 || data_waiting() == 0) {
        return 0;
    }
    const size_t taken = std::min(room, buffer_.size() - head_);
    std::copy_n(buffer_.data() + head_, taken, into);
    head_ += taken;
    if (head_ == buffer_.size()) {
        buffer_.clear();
        head_ = 0;
    }
    return taken;
}

void PosixLine::send(std::string_view text) {
    if (telnet_) {
        telnet_->send(text);
        return;
    }
    if (!open_ || text.empty() || check_carrier()) {
        return;
    }
    std::optional<NonBlockingWrites> non_blocking;
    if (!transparent_) {
        non_blocking.emplace(write_fd_);
    }
    size_t done = 0;
    int64_t last_progress = monotonic_ms();
    while (done < text.size()) {
        ssize_t wrote = write(write_fd_, text.data() + done, text.size() - done);
        if (wrote > 0) {
            done += static_cast<size_t>(wrote);
            last_progress = monotonic_ms();
            continue;
        }
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            lost_ = true;  // EIO, EPIPE, ECONNRESET: the other side is gone
            return;
        }
        // Flow control holds the output back.
        if (check_carrier() || termination_signals() != terminations_at_open_) {
            return;
        }
        if (monotonic_ms() - last_progress >= kSendStallLimitMs) {
            lost_ = true;
            return;
        }
        // The caller's bytes are taken in meanwhile: the XON that releases the output may come
        // behind them, and the terminal sees it only once the bytes before it have been read.
        pollfd ready[2] = {{write_fd_, POLLOUT, 0}, {read_fd_, POLLIN, 0}};
        if (poll(ready, 2, kSendWaitSliceMs) > 0) {
            if ((ready[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                lost_ = true;
                return;
            }
            if (ready[1].revents != 0) {
                fill();
                if (lost_) {
                    return;
                }
            }
        }
    }
}

}  // namespace parcelon::platform
