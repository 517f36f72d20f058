// Measures a door session idle at the main-menu prompt over a pseudo-terminal: the CPU time it
// uses while nobody types, and the time from a keystroke to its echo. The same two figures are
// taken for a minimal echo loop on the same kind of line, and the ratio is printed beside them.
//
// Usage: door_bench [--idle-seconds N] [--samples N] [--door PATH] [--echo-loop PATH]
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_main.h"
#include "e2e/door_harness.h"

namespace {

using parcelon::e2e::BoardDir;
using parcelon::e2e::CallerLine;
using parcelon::e2e::DoorProcess;
using parcelon::e2e::kPatience;
using std::chrono::milliseconds;

// Defaults for a run without options; main overwrites them before any measuring starts, and from
// then on they are passed as const.
struct Settings {
    int idle_seconds = 10;
    int samples = 200;
    std::string door = parcelon::e2e::door_binary();
    std::string echo_loop = BENCH_ECHO_LOOP;
};

// The results for one program. The idle figures cover one unbroken stretch, and both latencies
// come from the same set of samples, in which only the "x" is timed and not the backspace after
// it.
struct Figures {
    double idle_cpu_seconds = 0;
    size_t idle_bytes = 0;  // anything sent to the caller while idle
    double median_ms = 0;
    double p90_ms = 0;
};

// Reads the process-wide CPU clock of another process, which adds up the time of all its threads.
// The value counts from the start of that process, so callers subtract two readings. A pid without
// a process makes it throw.
double cpu_seconds(pid_t pid) {
    clockid_t clock = 0;
    timespec used{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) {
        throw std::runtime_error("cannot read the CPU clock of process " + std::to_string(pid));
    }
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// Takes its own copy, so sorting leaves the caller's samples in order. There must be at least one
// value, since size() - 1 would wrap around on an empty vector.
double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    // Adding 0.5 before the cast rounds to the nearest index. With 200 samples the median is 0.5 *
    // 199 + 0.5 = 100, and the 90th percentile is 179.1 + 0.5, cut to 179.
    size_t at = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

// Both programs are measured the same way: `erase` is what each sends back for a backspace.
Figures measure(const Settings& settings, CallerLine& line, DoorProcess& subject,
                const std::string& erase) {
    Figures figures;
    size_t before = line.received().size();
    // The first reading is taken only now, so the CPU time of start-up stays out of the idle
    // figure.
    double start = cpu_seconds(subject.pid());
    line.collect_for(std::chrono::seconds(settings.idle_seconds));
    figures.idle_cpu_seconds = cpu_seconds(subject.pid()) - start;
    figures.idle_bytes = line.received().size() - before;
    line.skip_received();

    std::vector<double> echo_ms;
    for (int i = 0; i < settings.samples; ++i) {
        // A pause like a typist's between keys, so each key finds the program idle.
        line.collect_for(milliseconds(20));
        line.skip_received();
        // The clock starts before the send, so the figure includes the line in both directions as
        // well as the program's own work.
        auto typed = std::chrono::steady_clock::now();
        line.send("x");
        if (!line.wait_for("x", kPatience)) {
            throw std::runtime_error("no echo of a keystroke");
        }
        std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - typed;
        echo_ms.push_back(took.count());
        // Taking the "x" back keeps the input from growing with each sample. Its echo is awaited
        // outside the timed span, so it can't run into the next round.
        line.send("\b");
        if (!line.wait_for(erase, kPatience)) {
            throw std::runtime_error("no echo of a backspace");
        }
    }
    figures.median_ms = percentile(echo_ms, 0.5);
    figures.p90_ms = percentile(echo_ms, 0.9);
    return figures;
}

// The drop file has to exist before the door starts, as its path is an argument. The door is
// declared after the board and the line, so it is destroyed before them.
Figures measure_door(const Settings& settings) {
    BoardDir board;
    CallerLine line;
    board.write("DORINFO1.DEF", parcelon::e2e::rbbs_drop_file({}));
    DoorProcess::Options options;
    options.argv = {settings.door, board.file("DORINFO1.DEF"), "RBBS"};
    options.cwd = board.path();
    options.env = {{"PARCELON_COM1", line.device()}};
    DoorProcess door(options);
    if (!line.wait_for("Please Insert Parcelon Command : ")) {
        throw std::runtime_error("the door showed no main menu");
    }
    line.collect_for(milliseconds(500));  // let start-up settle
    // The door rubs out a character by stepping back, writing a space over it and stepping back
    // again.
    Figures figures = measure(settings, line, door, "\b \b");
    line.hang_up();
    door.wait_exit(kPatience);
    return figures;
}

Figures measure_echo_loop(const Settings& settings) {
    CallerLine line;
    DoorProcess::Options options;
    options.argv = {settings.echo_loop, line.device()};
    DoorProcess loop(options);
    // The loop sends nothing unasked, so there is no prompt to wait for as with the door.
    line.send("!");
    if (!line.wait_for("!")) {
        throw std::runtime_error("the echo loop does not answer");
    }
    line.collect_for(milliseconds(500));
    // The loop returns bytes unchanged, so a backspace comes back as a single byte.
    return measure(settings, line, loop, "\b");
}

std::string ratio(double door, double baseline) {
    // An idle program may use no measurable CPU time, and this avoids dividing by zero. Otherwise
    // 0.012 against 0.004 gives "3.0".
    if (baseline <= 0) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", door / baseline);
    return text;
}

int run(const Settings& settings) {
    std::printf("Measuring the door (%d s idle, %d keystrokes) ...\n", settings.idle_seconds,
                settings.samples);
    // Shows the progress line before the long measurement, even when the output is buffered.
    std::fflush(stdout);
    Figures door = measure_door(settings);
    std::printf("Measuring the echo loop ...\n\n");
    std::fflush(stdout);
    Figures loop = measure_echo_loop(settings);

    std::printf("| Figure | Door | Echo loop | Ratio | Target (door) |\n");
    std::printf("|---|---|---|---|---|\n");
    std::printf("| CPU seconds used in %d s idle at the prompt | %.6f | %.6f | %s | < 0.05 |\n",
                settings.idle_seconds, door.idle_cpu_seconds, loop.idle_cpu_seconds,
                ratio(door.idle_cpu_seconds, loop.idle_cpu_seconds).c_str());
    std::printf("| Keystroke to echo, median (ms) | %.3f | %.3f | %s | < 1 |\n", door.median_ms,
                loop.median_ms, ratio(door.median_ms, loop.median_ms).c_str());
    std::printf("| Keystroke to echo, 90th percentile (ms) | %.3f | %.3f | %s | |\n", door.p90_ms,
                loop.p90_ms, ratio(door.p90_ms, loop.p90_ms).c_str());
    std::printf("\nBytes sent to the caller while idle: door %zu, echo loop %zu\n", door.idle_bytes,
                loop.idle_bytes);
    // Only these two door figures decide the exit code; the 90th percentile and the ratios are
    // just reported. The CPU limit applies to the whole idle stretch, not to each second. For
    // example, 0.02 s with a median of 1.3 ms is not met and returns 1.
    bool met = door.idle_cpu_seconds < 0.05 && door.median_ms < 1.0;
    std::printf("Targets %s.\n", met ? "met" : "NOT met");
    return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    // Both lambdas share settings by reference: bench_main hands over every option pair before it
    // calls run.
    return bench::bench_main(
        "door_bench", argc, argv,
        [&](const std::string& option, const std::string& value) {
            if (option == "--idle-seconds") {
                settings.idle_seconds = std::max(1, std::atoi(value.c_str()));
            } else if (option == "--samples") {
                // atoi gives 0 for text that is no number, which becomes 1 here, so percentile
                // gets at least one sample.
                settings.samples = std::max(1, std::atoi(value.c_str()));
            } else if (option == "--door") {
                settings.door = value;
            } else if (option == "--echo-loop") {
                settings.echo_loop = value;
            } else {
                return false;
            }
            return true;
        },
        [&] { return run(settings); });
}
