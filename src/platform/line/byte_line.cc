#include "platform/line/byte_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/clock/posix_clock.h"
#include "platform/clock/posix_signals.h"
#include "platform/files/scoped_blocking.h"

namespace parcelon::platform {

namespace {

// What close() gives queued output: this long after the line last took some, this long in all.
constexpr int64_t kCloseStallMs = 500;
constexpr int64_t kCloseLimitMs = 2'000;
// Rounds of reading away at flush(): a peer that never stops sending cannot hold it.
constexpr int kFlushRounds = 64;

}  // namespace

void ByteLine::start(int read_fd, int write_fd) {
    install_signal_handlers();
    read_fd_ = read_fd;
    write_fd_ = write_fd;
    lost_ = false;
    transparent_ = false;
    read_way_ = ReadWay::kAskFirst;
    received_.clear();
    queued_.clear();
    queued_head_ = 0;
    hang_ups_at_open_ = hang_up_signals();
    terminations_at_open_ = termination_signals();
    open_ = true;
}

void ByteLine::finish() {
    if (!open_) {
        return;
    }
    if (!lost_) {
        write_queued(kCloseStallMs, kCloseLimitMs);
    }
    set_transparent(false);
    open_ = false;
    read_fd_ = write_fd_ = -1;
    received_.clear();
    queued_.clear();
    queued_head_ = 0;
}

void ByteLine::disconnect() {
    if (!open_) {
        return;
    }
    if (!lost_) {
        write_queued(kCloseStallMs, kCloseLimitMs);
    }
    struct stat kind {};
    if (fstat(write_fd_, &kind) == 0 && S_ISSOCK(kind.st_mode)) {
        // Shut down, not closed: a copy of the descriptor the board holds stays open for it.
        shutdown(write_fd_, SHUT_RDWR);
    } else {
        hang_up_modem();
    }
    lost_ = true;
}

bool ByteLine::check_carrier() {
    if (!lost_ && (hang_up_signals() != hang_ups_at_open_ || modem_carrier_gone())) {
        lost_ = true;
    }
    return lost_;
}

void ByteLine::fill() {
    pollfd ready{read_fd_, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) {
        return;
    }
    if ((ready.revents & POLLNVAL) != 0) {
        lost_ = true;
        return;
    }
    // After poll() said readable a read never blocks: there are bytes, or the end has come.
    char bytes[4096];
    const ssize_t got = read(read_fd_, bytes, sizeof bytes);
    if (got > 0) {
        received_.append(bytes, static_cast<size_t>(got));
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        lost_ = true;
    }
}

void ByteLine::drop_received() {
    received_.clear();
}

void ByteLine::flush() {
    if (!open_) {
        return;
    }
    for (int round = 0; round < kFlushRounds && !lost_; ++round) {
        drop_received();
        fill();
        if (received_.empty()) {
            break;
        }
    }
    drop_received();
}

int ByteLine::data_waiting() {
    if (!open_ || check_carrier()) {
        return 0;
    }
    if (received_.empty()) {
        fill();
        if (lost_) {
            return 0;
        }
    }
    return received_.waiting();
}

int ByteLine::read_byte() {
    return open_ ? received_.take_byte() : -1;
}

size_t ByteLine::receive(char* into, size_t room) {
    if (room == 0 || !open_ || check_carrier()) {
        return 0;
    }
    if (received_.empty()) {
        return read_into(into, room);
    }
    return received_.take(into, room);
}

size_t ByteLine::read_into(char* into, size_t room) {
    // A descriptor that cannot block is read at once; any other is asked first.
    if (read_way_ == ReadWay::kAskFirst) {
        pollfd ready{read_fd_, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0) {
            return 0;
        }
        if ((ready.revents & POLLNVAL) != 0) {
            lost_ = true;
            return 0;
        }
    }
    const ssize_t got = read_way_ == ReadWay::kSocket ? recv(read_fd_, into, room, MSG_DONTWAIT)
                                                       : read(read_fd_, into, room);
    if (got > 0) {
        return static_cast<size_t>(got);
    }
    if (got == 0 && read_way_ == ReadWay::kPlain && !hung_up_now()) {
        return 0;  // a raw terminal's read gives 0, not EAGAIN, when nothing has arrived
    }
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        lost_ = true;
    }
    return 0;
}

bool ByteLine::hung_up_now() const {
    pollfd ready{read_fd_, POLLIN, 0};
    return poll(&ready, 1, 0) > 0 && (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

ssize_t ByteLine::write_some(const char* bytes, size_t size) {
    if (transparent_) {
        return write(write_fd_, bytes, size);  // non-blocking for the whole transfer
    }
    // Non-blocking for this one write: the board shares the file description.
    const ScopedBlocking non_blocking(write_fd_, false);
    return write(write_fd_, bytes, size);
}

bool ByteLine::output_pending() const {
    return open_ && !lost_ && queued_head_ < queued_.size();
}

void ByteLine::send(std::string_view text) {
    if (!open_ || text.empty() || check_carrier()) {
        return;
    }
    if (queued_head_ == queued_.size()) {
        queued_.clear();
        queued_head_ = 0;
        last_output_progress_ = monotonic_ms();
    }
    queued_.append(text);
    write_queued(transparent_ ? stall_ms_ : 0, 0);
}

void ByteLine::continue_output() {
    if (output_pending() && !check_carrier()) {
        write_queued(0, 0);
    }
}

void ByteLine::write_queued(int64_t patience_ms, int64_t limit_ms) {
    const int64_t began = monotonic_ms();
    while (queued_head_ < queued_.size() && !lost_) {
        const ssize_t wrote =
            write_some(queued_.data() + queued_head_, queued_.size() - queued_head_);
        if (wrote > 0) {
            queued_head_ += static_cast<size_t>(wrote);
            last_output_progress_ = monotonic_ms();
            continue;
        }
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            lost_ = true;  // EIO, EPIPE, ECONNRESET: the other side is gone
            break;
        }
        // Flow control holds the output back, or the peer reads nothing.
        const int64_t now = monotonic_ms();
        if (now - last_output_progress_ >= stall_ms_) {
            lost_ = true;
            break;
        }
        // The caller's bytes are taken in meanwhile: the XON that releases the output may come
        // behind them, and the terminal sees it only once the bytes before it have been read.
        fill();
        if (patience_ms == 0 || lost_ || check_carrier() ||
            termination_signals() != terminations_at_open_ ||
            now - last_output_progress_ >= patience_ms || (limit_ms > 0 && now - began >= limit_ms)) {
            break;
        }
        pollfd ready[2] = {{write_fd_, POLLOUT, 0}, {read_fd_, POLLIN, 0}};
        const int64_t left = patience_ms - (now - last_output_progress_);
        const int slice = static_cast<int>(std::min<int64_t>(kOutputWaitSliceMs, left));
        if (poll(ready, 2, slice) > 0) {
            if ((ready[0].revents & (POLLERR | POLLNVAL)) != 0) {
                lost_ = true;
                break;
            }
            if (ready[1].revents != 0) {
                fill();
            }
        }
    }
    if (lost_ || queued_head_ == queued_.size()) {
        queued_.clear();
        queued_head_ = 0;
    }
}

void ByteLine::set_transparent(bool on) {
    if (!open_ || transparent_ == on) {
        return;
    }
    keep_flow_control(!on);
    // A transfer sends piece after piece: writes stay non-blocking for all of it rather than
    // being switched over for each one. Nothing else uses the descriptor meanwhile.
    if (needs_non_blocking_flag()) {
        if (on) {
            flags_before_transparent_ = fcntl(write_fd_, F_GETFL);
            if (flags_before_transparent_ >= 0 && (flags_before_transparent_ & O_NONBLOCK) == 0) {
                fcntl(write_fd_, F_SETFL, flags_before_transparent_ | O_NONBLOCK);
            }
        } else if (flags_before_transparent_ >= 0) {
            fcntl(write_fd_, F_SETFL, flags_before_transparent_);
        }
    }
    transparent_ = on;
    read_way_ = on ? read_way() : ReadWay::kAskFirst;
}

ByteLine::ReadWay ByteLine::read_way() const {
    struct stat kind {};
    if (fstat(read_fd_, &kind) == 0 && S_ISSOCK(kind.st_mode)) {
        return ReadWay::kSocket;
    }
    // The read descriptor is often the write descriptor, or shares its file description.
    const int flags = fcntl(read_fd_, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0 ? ReadWay::kPlain : ReadWay::kAskFirst;
}

}  // namespace parcelon::platform
