// The baseline for the benchmark: the least a program can do on the caller's line. Opens the
// terminal device named on the command line, makes it raw, and sends back every byte it reads,
// blocking in poll() in between.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DEVICE\n", argv[0]);
        return 2;
    }
    int fd = open(argv[1], O_RDWR | O_NOCTTY);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    termios settings{};
    if (tcgetattr(fd, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(fd, TCSANOW, &settings);
    }
    char bytes[4096];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 1;
        }
        ssize_t got = read(fd, bytes, sizeof bytes);
        if (got <= 0) {
            return 0;  // hung up
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t wrote = write(fd, bytes + done, static_cast<size_t>(got - done));
            if (wrote <= 0) {
                return 0;
            }
            done += wrote;
        }
    }
}
