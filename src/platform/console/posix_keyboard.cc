#include "platform/console/posix_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace parcelon::platform {

namespace {

// How long a lone ESC waits for the rest of a sequence before it counts as the Escape key.
constexpr int kEscapeWaitMs = 25;
// Longer sequences are not keys; they are dropped unread so they cannot hold the input.
constexpr size_t kMaxSequence = 16;

constexpr unsigned char kEsc = 27;

// PC scan codes of the keys that have no character code.
enum ScanCode : unsigned char {
    kF1 = 59,
    kHome = 71,
    kUp = 72,
    kPageUp = 73,
    kLeft = 75,
    kRight = 77,
    kEnd = 79,
    kDown = 80,
    kPageDown = 81,
    kInsert = 82,
    kDelete = 83,
};

// The PC scan code of Alt and a letter (either case), 0 for any other byte. The letters in
// the rows of a PC keyboard: Q-P from 16, A-L from 30, Z-M from 44.
unsigned char alt_letter_key(char letter) {
    static constexpr std::string_view kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static constexpr unsigned char kFirst[] = {16, 30, 44};
    const char upper =
        letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
    for (size_t row = 0; row < 3; ++row) {
        if (size_t at = kRows[row].find(upper); upper != '\0' && at != std::string_view::npos) {
            return static_cast<unsigned char>(kFirst[row] + at);
        }
    }
    return 0;
}

std::string scan_key(unsigned char code) {
    return std::string{'\0', static_cast<char>(code)};
}

// The scan code for the final byte of ESC [ ... or ESC O ... (0: not a key we know).
unsigned char letter_key(char final) {
    switch (final) {
        case 'A':
            return kUp;
        case 'B':
            return kDown;
        case 'C':
            return kRight;
        case 'D':
            return kLeft;
        case 'H':
            return kHome;
        case 'F':
            return kEnd;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return static_cast<unsigned char>(kF1 + (final - 'P'));
        default:
            return 0;
    }
}

// The scan code for ESC [ n ~ (0: not a key we know).
unsigned char tilde_key(int number) {
    switch (number) {
        case 1:
        case 7:
            return kHome;
        case 2:
            return kInsert;
        case 3:
            return kDelete;
        case 4:
        case 8:
            return kEnd;
        case 5:
            return kPageUp;
        case 6:
            return kPageDown;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return static_cast<unsigned char>(kF1 + (number - 11));
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return static_cast<unsigned char>(kF1 + 5 + (number - 17));
        default:
            return 0;
    }
}

enum class Parse { kKey, kDropped, kIncomplete, kNotSequence };

// Looks at an escape sequence at the start of `bytes` (bytes[0] is ESC). On kKey and kDropped
// `length` is the number of bytes it took.
Parse parse_sequence(std::string_view bytes, size_t& length, unsigned char& code) {
    if (bytes.size() < 2) {
        return Parse::kIncomplete;
    }
    char introducer = bytes[1];
    if (introducer != '[' && introducer != 'O') {
        // Terminals send Alt and a letter as ESC and the letter (ESC O stays the introducer
        // of F1-F4, so Alt-O comes only as ESC o).
        code = alt_letter_key(introducer);
        if (code != 0) {
            length = 2;
            return Parse::kKey;
        }
        return Parse::kNotSequence;  // ESC then an ordinary key: the Escape key comes first
    }
    size_t i = 2;
    if (introducer == '[' && i < bytes.size() && bytes[i] == '[') {
        // The Linux console's F1-F5: ESC [ [ A ... ESC [ [ E.
        if (i + 1 >= bytes.size()) {
            return Parse::kIncomplete;
        }
        char final = bytes[i + 1];
        length = i + 2;
        code = (final >= 'A' && final <= 'E') ? static_cast<unsigned char>(kF1 + (final - 'A')) : 0;
        return code != 0 ? Parse::kKey : Parse::kDropped;
    }
    int first_number = -1;
    int number = -1;
    for (; i < bytes.size() && i < kMaxSequence; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= '0' && c <= '9') {
            number = (number < 0 ? 0 : number) * 10 + (c - '0');
            if (number > 9999) {
                number = 9999;
            }
            continue;
        }
        if (c == ';') {
            if (first_number < 0) {
                first_number = number < 0 ? 0 : number;
            }
            number = -1;
            continue;
        }
        if (c >= 0x20 && c <= 0x3f) {
            continue;  // other parameter and intermediate bytes
        }
        length = i + 1;
        if (first_number < 0) {
            first_number = number;
        }
        if (c < 0x40 || c > 0x7e) {
            length = i;  // not a sequence byte: the sequence ends before it, unused
            return Parse::kDropped;
        }
        // Modifier parameters (ESC [ 1 ; 5 A) are ignored: a PC key has no such variants here.
        code = c == '~' ? tilde_key(first_number) : letter_key(static_cast<char>(c));
        return code != 0 ? Parse::kKey : Parse::kDropped;
    }
    if (i >= kMaxSequence) {
        length = i;
        return Parse::kDropped;
    }
    return Parse::kIncomplete;
}

}  // namespace

PosixKeyboard::PosixKeyboard(int fd, bool enabled) : fd_(fd), enabled_(enabled) {
    if (!enabled_ || fd_ < 0 || !isatty(fd_)) {
        return;
    }
    terminal_ = true;
    if (tcgetattr(fd_, &original_) != 0) {
        return;
    }
    termios keys = original_;
    // Key at a time, no echo (the door echoes what it accepts), Ctrl-S and Ctrl-Q as keys.
    // Ctrl-C still interrupts: it asks the door to end in order. Enter stays as the terminal
    // had it (normally turned into a line feed), so that what the sysop types while the door
    // ends, which the door no longer reads, reaches the shell as the lines they were: a
    // carriage return left in the terminal's queue would end no line once the shell's own
    // settings are back, and the shell would wait on with the keys.
    keys.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
    keys.c_iflag &= ~(INLCR | IGNCR | IXON);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    saved_ = tcsetattr(fd_, TCSANOW, &keys) == 0;
}

PosixKeyboard::~PosixKeyboard() {
    if (saved_) {
        tcsetattr(fd_, TCSANOW, &original_);
    }
}

void PosixKeyboard::fill(int timeout_ms) {
    if (!live()) {
        return;
    }
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) <= 0) {
        return;
    }
    if ((ready.revents & POLLNVAL) != 0) {
        closed_ = true;
        return;
    }
    if (head_ == buffer_.size()) {
        buffer_.clear();
        head_ = 0;
    }
    char bytes[256];
    ssize_t got = read(fd_, bytes, sizeof bytes);
    if (got > 0) {
        buffer_.append(bytes, static_cast<size_t>(got));
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        closed_ = true;
    }
}

std::string PosixKeyboard::read_key() {
    if (!has_buffered()) {
        fill(0);
    }
    while (has_buffered()) {
        unsigned char c = static_cast<unsigned char>(buffer_[head_]);
        if (c != kEsc) {
            ++head_;
            if (c == '\n') {
                return "\r";  // Enter, as the terminal hands it over
            }
            return std::string(1, c == 127 ? '\b' : static_cast<char>(c));
        }
        std::string_view rest(buffer_.data() + head_, buffer_.size() - head_);
        size_t length = 0;
        unsigned char code = 0;
        Parse result = parse_sequence(rest, length, code);
        if (result == Parse::kIncomplete) {
            // The rest of a sequence is normally already there; give it a moment once.
            fill(kEscapeWaitMs);
            rest = std::string_view(buffer_.data() + head_, buffer_.size() - head_);
            result = parse_sequence(rest, length, code);
        }
        if (result == Parse::kIncomplete || result == Parse::kNotSequence) {
            ++head_;
            return std::string(1, static_cast<char>(kEsc));
        }
        head_ += length;
        if (result == Parse::kKey) {
            return scan_key(code);
        }
    }
    buffer_.clear();
    head_ = 0;
    return {};
}

}  // namespace parcelon::platform
