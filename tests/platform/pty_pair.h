// A pseudo-terminal pair for the tests of the real terminal adapters: the adapter under test
// opens the slave side (by name or descriptor), the test plays the other end on the master.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace parcelon::testing {

inline int64_t now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

inline void pause_ms(int ms) {
    timespec pause{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// CPU time the whole process has used, in milliseconds.
inline int64_t process_cpu_ms() {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<int64_t>(used.tv_sec) * 1000 + used.tv_nsec / 1'000'000;
}

class PtyPair {
  public:
    PtyPair() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && (grantpt(master_) != 0 || unlockpt(master_) != 0)) {
            close_master();
        }
        char name[128];
        if (master_ >= 0 && ptsname_r(master_, name, sizeof name) == 0) {
            slave_name_ = name;
        }
    }
    ~PtyPair() {
        close_slave();
        close_master();
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0 && !slave_name_.empty(); }
    int master() const { return master_; }
    const std::string& slave_name() const { return slave_name_; }

    // The test's own descriptor of the slave side, opened on first use.
    int slave() {
        if (slave_ < 0 && ok()) {
            slave_ = ::open(slave_name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        }
        return slave_;
    }
    void close_slave() {
        if (slave_ >= 0) {
            ::close(slave_);
            slave_ = -1;
        }
    }
    void close_master() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

    void set_size(int rows, int cols) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(cols);
        ioctl(master_, TIOCSWINSZ, &size);
    }

    bool type(std::string_view bytes) {
        return write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Waits until the slave side holds at least `count` unread input bytes.
    bool wait_slave_input(size_t count, int timeout_ms = 2000) {
        int64_t end = now_ms() + timeout_ms;
        do {
            int queued = 0;
            if (ioctl(slave(), FIONREAD, &queued) == 0 && static_cast<size_t>(queued) >= count) {
                return true;
            }
            pause_ms(2);
        } while (now_ms() < end);
        return false;
    }

    // Reads what the slave side wrote until `count` bytes came or `timeout_ms` passed.
    std::string read_output(size_t count, int timeout_ms = 2000) {
        std::string text;
        int64_t end = now_ms() + timeout_ms;
        while (text.size() < count) {
            int64_t left = end - now_ms();
            pollfd ready{master_, POLLIN, 0};
            if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) {
                break;
            }
            char buffer[4096];
            ssize_t got = read(master_, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            text.append(buffer, static_cast<size_t>(got));
        }
        return text;
    }

    // Reads what the slave side wrote until nothing more came for `quiet_ms`.
    std::string read_all_output(int quiet_ms = 100) {
        std::string text;
        for (;;) {
            pollfd ready{master_, POLLIN, 0};
            if (poll(&ready, 1, quiet_ms) <= 0 || (ready.revents & POLLIN) == 0) {
                return text;
            }
            char buffer[4096];
            ssize_t got = read(master_, buffer, sizeof buffer);
            if (got <= 0) {
                return text;
            }
            text.append(buffer, static_cast<size_t>(got));
        }
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string slave_name_;
};

// Sets an environment variable for the life of the object and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Termios fields compared as a whole; two settings are the same terminal state.
inline bool same_settings(const termios& a, const termios& b) {
    for (int i = 0; i < NCCS; ++i) {
        if (a.c_cc[i] != b.c_cc[i]) {
            return false;
        }
    }
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace parcelon::testing
