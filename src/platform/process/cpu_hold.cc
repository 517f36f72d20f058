#include "platform/process/cpu_hold.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace parcelon::platform {

namespace {

// The start of a small /proc file, or an empty text.
std::string read_small(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    char bytes[512];
    const ssize_t got = read(fd, bytes, sizeof bytes - 1);
    close(fd);
    return got > 0 ? std::string(bytes, static_cast<size_t>(got)) : std::string();
}

// The session a process belongs to, from /proc/PID/stat ("pid (name) state ppid pgrp session
// ..."; the name may hold blanks and parentheses, so the fields are counted after its last
// ')'), or -1.
pid_t session_of(const char* pid) {
    const std::string stat = read_small(std::string("/proc/") + pid + "/stat");
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) {
        return -1;
    }
    const char* field = stat.c_str() + name_end + 1;
    for (int field_number = 0; field_number < 3; ++field_number) {  // state, ppid, pgrp
        field = std::strchr(field + 1, ' ');
        if (field == nullptr) {
            return -1;
        }
    }
    return static_cast<pid_t>(std::strtol(field, nullptr, 10));
}

bool all_digits(const char* name) {
    if (*name == '\0') {
        return false;
    }
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9') {
            return false;
        }
    }
    return true;
}

// Gives every thread of process `pid` the mask `mask`.
void set_process_mask(const char* pid, const cpu_set_t& mask) {
    const std::string tasks = std::string("/proc/") + pid + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        if (all_digits(entry->d_name)) {
            sched_setaffinity(static_cast<pid_t>(std::atoi(entry->d_name)), sizeof mask, &mask);
        }
    }
    closedir(dir);
}

}  // namespace

CpuHold::CpuHold(bool wanted, int cpu) {
    if (!wanted || sched_getaffinity(0, sizeof saved_, &saved_) != 0 || CPU_COUNT(&saved_) < 2) {
        return;
    }
    // Whether the thread may run there is the kernel's to say (a cpuset may forbid it).
    cpu_ = cpu >= 0 ? cpu : sched_getcpu();
    if (cpu_ < 0 || cpu_ >= CPU_SETSIZE) {
        return;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu_, &one);
    held_ = sched_setaffinity(0, sizeof one, &one) == 0;
    looked_at_ = Clock::now();
    waited_then_ = run_delay_ns();
}

CpuHold::~CpuHold() {
    if (held_) {
        sched_setaffinity(0, sizeof saved_, &saved_);
    }
}

void CpuHold::release(pid_t session) {
    if (!held_) {
        return;
    }
    held_ = false;
    sched_setaffinity(0, sizeof saved_, &saved_);
    if (session <= 0) {
        return;
    }
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(proc)) {
        if (all_digits(entry->d_name) && session_of(entry->d_name) == session) {
            set_process_mask(entry->d_name, saved_);
        }
    }
    closedir(proc);
}

bool CpuHold::release_if_busy(pid_t session) {
    if (!held_) {
        return false;
    }
    const Clock::time_point now = Clock::now();
    if (now - looked_at_ < kLookEvery) {
        return false;
    }
    const int64_t waited = run_delay_ns();
    const int64_t window =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - looked_at_).count();
    const bool is_busy =
        waited_then_ >= 0 && busy(waited - waited_then_ - given_way_ns_, window);
    looked_at_ = now;
    waited_then_ = waited;
    given_way_ns_ = 0;
    if (is_busy) {
        release(session);
    }
    return is_busy;
}

void CpuHold::give_way() {
    if (!held_) {
        return;
    }
    const Clock::time_point before = Clock::now();
    sched_yield();
    const auto away = std::min<Clock::duration>(Clock::now() - before, kGiveWayCredit);
    given_way_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(away).count();
}

int64_t CpuHold::run_delay_ns() {
    // "time on the CPU, time waiting for it, time slices", all since the thread started.
    const std::string stat = read_small("/proc/thread-self/schedstat");
    const char* start = stat.c_str();
    char* end = nullptr;
    std::strtoll(start, &end, 10);
    if (end == start) {
        return -1;
    }
    start = end;
    const long long waited = std::strtoll(start, &end, 10);
    return end == start ? -1 : static_cast<int64_t>(waited);
}

}  // namespace parcelon::platform
