// Preloaded into a caller's protocol program (see caller_program.h): its terminal flush drops
// only what it has not read, never what it has written, as on a serial line where those bytes
// have left by then.
#include <sys/ioctl.h>
#include <termios.h>

extern "C" int tcflush(int fd, int queue) {
    if (queue == TCOFLUSH) {
        return 0;
    }
    return ioctl(fd, TCFLSH, queue == TCIOFLUSH ? TCIFLUSH : queue);
}
