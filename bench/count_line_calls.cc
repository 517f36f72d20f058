// Preloaded into the door (LD_PRELOAD) by base_bench to count the system calls that reach the
// caller's line: write() and fcntl() on any descriptor open on the device named by
// BENCH_LINE_DEVICE. After every counted call the totals are written over the start of the
// file named by BENCH_LINE_COUNTS as "writes <n> bytes <n> fcntl <n>", so they are there
// however the door ends.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

using WriteFn = ssize_t (*)(int, const void*, size_t);
using FcntlFn = int (*)(int, int, ...);

std::atomic<long> g_writes{0};
std::atomic<long> g_bytes{0};
std::atomic<long> g_fcntls{0};
int g_counts_fd = -1;
dev_t g_device = 0;
bool g_ready = false;

WriteFn real_write() {
    static WriteFn fn = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
    return fn;
}

FcntlFn real_fcntl(const char* name) {
    return reinterpret_cast<FcntlFn>(dlsym(RTLD_NEXT, name));
}

__attribute__((constructor)) void start() {
    const char* device = std::getenv("BENCH_LINE_DEVICE");
    const char* counts = std::getenv("BENCH_LINE_COUNTS");
    struct stat st;
    if (device == nullptr || counts == nullptr || stat(device, &st) != 0) {
        return;
    }
    g_device = st.st_rdev;
    g_counts_fd = open(counts, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    g_ready = g_counts_fd >= 0;
}

bool on_line(int fd) {
    struct stat st;
    return g_ready && fd != g_counts_fd && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) &&
           st.st_rdev == g_device;
}

void save() {
    char text[96];
    const int n = std::snprintf(text, sizeof text, "writes %ld bytes %ld fcntl %ld\n",
                                g_writes.load(), g_bytes.load(), g_fcntls.load());
    if (n > 0 && pwrite(g_counts_fd, text, static_cast<size_t>(n), 0) < 0) {
        return;
    }
}

int counted_fcntl(const char* name, int fd, int cmd, void* arg) {
    static FcntlFn plain = real_fcntl("fcntl");
    static FcntlFn wide = real_fcntl("fcntl64");
    FcntlFn fn = name[5] == '6' && wide != nullptr ? wide : plain;
    const int result = fn(fd, cmd, arg);
    if (on_line(fd)) {
        ++g_fcntls;
        save();
    }
    return result;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
    const ssize_t result = real_write()(fd, bytes, count);
    if (on_line(fd)) {
        ++g_writes;
        g_bytes += result > 0 ? result : 0;
        save();
    }
    return result;
}

extern "C" int fcntl(int fd, int cmd, ...) {
    va_list args;
    va_start(args, cmd);
    void* arg = va_arg(args, void*);
    va_end(args);
    return counted_fcntl("fcntl", fd, cmd, arg);
}

extern "C" int fcntl64(int fd, int cmd, ...) {
    va_list args;
    va_start(args, cmd);
    void* arg = va_arg(args, void*);
    va_end(args);
    return counted_fcntl("fcntl64", fd, cmd, arg);
}
