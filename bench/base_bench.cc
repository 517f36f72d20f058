// Measures the door on large message bases, beside the anchors they are judged against:
//
//   purge    UPDATE of bases of the given sizes, half the messages dropped, with the files on
//            the disk named as in the headers, in lower case, or none; beside it cp of the
//            three base files and rm of the dropped messages' files; with --cold yes each of
//            them starts from an empty page cache
//   idle     UPDATE of a base of the given sizes that a purge has just left (nothing to drop),
//            beside cp of its three files
//   startup  a door session from its start to the first byte and to the main-menu prompt, with
//            a large base and in an empty directory
//   scan     "1" at the main menu to the first message shown, the caller's only message last of
//            a large base, and in a base of that one message
//   writes   write() and fcntl() calls that reach the caller's line for the main menu and for
//            one message screen (counted by the preloaded count_line_calls library)
//   during   a caller's start-up and scan while UPDATE purges a base (lower-case files), and
//            how long the purge holds the exclusive base lock
//   sigterm  SIGTERM to UPDATE while it holds the lock: how soon it ends, and what it left
//   lookups  in this process, beside the files of a large base: the lookups of every spelling
//            of a name no entry has in any case (PARCELON.CFG and a new 11-letter name, 2,048
//            spellings; a 6-letter name, 64), on one thread and shared as the door chooses
//
// Usage: base_bench [--figures purge,startup,...] [--sizes 1000,10000,...] [--runs N]
//                   [--cases header,lower,none] [--large N] [--during N] [--sigterm N]
//                   [--door PATH] [--charset cp437|utf8|auto] [--cold yes|no]
// Figures are medians over the runs, in milliseconds. Not a test: nothing in ctest runs it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/door_harness.h"
#include "figures.h"
#include "msgbase/large_base.h"
#include "platform/files/any_case.h"

namespace {

using bench::Clock;
using bench::expect;
using bench::median;
using bench::ms_since;
using bench::number;
using bench::split;
using parcelon::e2e::BoardDir;
using parcelon::e2e::CallerLine;
using parcelon::e2e::DoorProcess;
using parcelon::testing::DiskNames;
using parcelon::testing::LargeBase;
using std::chrono::milliseconds;

constexpr milliseconds kLong{30 * 60 * 1000};  // the slowest purge measured took minutes
constexpr const char* kPrompt = "Please Insert Parcelon Command : ";
constexpr const char* kCaller = "JOHN DOE";  // the harness's drop file names him

struct Settings {
    std::set<std::string> figures = {"purge", "startup", "scan", "writes", "during", "sigterm"};
    std::vector<int> sizes = {1000, 10000, 30000, 60000};
    std::vector<DiskNames> cases = {DiskNames::kAsInHeader, DiskNames::kLowerCase};
    int runs = 5;
    int large = 60000;
    int during = 30000;
    int sigterm = 10000;
    std::string door = parcelon::e2e::door_binary();
    std::string shim = BENCH_LINE_SHIM;
    // PARCELON_CHARSET of the door sessions: with "auto" every start waits up to a second for
    // the harness's line to answer the character-set probe, which it never does.
    std::string charset = "cp437";
    // Whether the purge's figures start from an empty page cache (--cold yes).
    bool cold = false;
};

const char* case_name(DiskNames names) {
    switch (names) {
        case DiskNames::kLowerCase:
            return "lower case";
        case DiskNames::kNone:
            return "none";
        default:
            return "as in the header";
    }
}

std::string counter_of(const BoardDir& board) {
    std::string text = board.read("MESSAGES.CNT");
    return text.substr(0, text.find(' '));
}

int run_to_end(const std::vector<std::string>& argv, const std::string& cwd) {
    DoorProcess::Options options;
    options.argv = argv;
    options.cwd = cwd;
    DoorProcess child(options);
    const std::optional<int> code = child.wait_exit(kLong);
    if (!code) {
        throw std::runtime_error(argv[0] + " did not end");
    }
    return *code;
}

// A door session for the harness's caller in `board`; `env` is added to its environment.
DoorProcess start_door(const Settings& settings, const BoardDir& board, CallerLine& line,
                       std::vector<std::pair<std::string, std::string>> env = {}) {
    board.write("DORINFO1.DEF", parcelon::e2e::rbbs_drop_file({}));
    DoorProcess::Options options;
    options.argv = {settings.door, board.file("DORINFO1.DEF"), "RBBS"};
    options.cwd = board.path();
    options.env = std::move(env);
    options.env.emplace_back("PARCELON_COM1", line.device());
    options.env.emplace_back("PARCELON_CHARSET", settings.charset);
    return DoorProcess(options);
}

void end_session(CallerLine& line, DoorProcess& door) {
    line.hang_up();
    expect(door.wait_exit(parcelon::e2e::kPatience).has_value(), "the door did not end");
}

// Types the choice at the prompt and waits for its echo, so that the Enter sent next is what
// starts the dialogue. The prompt is followed by a colour change, whose digits are no echo.
void type_choice(CallerLine& line, const std::string& choice) {
    expect(line.wait_for("\x1b[40m"), "no colour after the prompt");
    line.send(choice);
    expect(line.wait_for(choice), "no echo of the choice");
}

// Empties the page cache, the dentries and the inodes (root only), so that the next command
// reads base and files from the disk: the purge of a board whose files were written long ago.
void drop_caches() {
    sync();
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    expect(fd >= 0 && ::write(fd, "3\n", 2) == 2, "cannot drop the caches (root only)");
    ::close(fd);
}

void purge_figures(const Settings& settings) {
    std::printf("\n## UPDATE, half of the messages dropped\n\n");
    std::printf(
        "| Messages | Files on disk | UPDATE | cp of the base | rm of the dropped files "
        "| UPDATE / cp | UPDATE / (cp + rm) | UPDATE per message (us) |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (DiskNames names : settings.cases) {
        for (int size : settings.sizes) {
            const LargeBase base{size, names, ""};
            std::vector<double> update, copy, remove;
            for (int run = 0; run < settings.runs; ++run) {
                {
                    BoardDir board;
                    base.write(board.path());
                    if (settings.cold) {
                        drop_caches();
                    }
                    const auto start = Clock::now();
                    expect(run_to_end({settings.door, "UPDATE"}, board.path()) == 0,
                           "UPDATE failed");
                    update.push_back(ms_since(start));
                    expect(counter_of(board) == std::to_string(base.kept_count()),
                           "UPDATE kept the wrong messages");
                }
                BoardDir board;
                base.write(board.path());
                std::filesystem::create_directory(board.file("copy"));
                if (settings.cold) {
                    drop_caches();
                }
                auto start = Clock::now();
                run_to_end({"/bin/cp", "MESSAGES.DAT", "MESSAGES.NDX", "MESSAGES.CNT", "copy"},
                           board.path());
                copy.push_back(ms_since(start));
                std::vector<std::string> rm = {"/bin/rm", "-f", "--"};
                for (int i = 0; i < size && names != DiskNames::kNone; ++i) {
                    if (!base.kept(i)) {
                        rm.push_back(base.disk_name(i));
                    }
                }
                if (settings.cold) {
                    drop_caches();
                }
                start = Clock::now();
                run_to_end(rm, board.path());
                remove.push_back(ms_since(start));
            }
            const double u = median(update), c = median(copy), r = median(remove);
            std::printf("| %d | %s | %s | %s | %s | %s | %s | %s |\n", size, case_name(names),
                        number(u, 1).c_str(), number(c, 1).c_str(), number(r, 1).c_str(),
                        number(u / c, 1).c_str(), number(u / (c + r), 2).c_str(),
                        number(u * 1000 / size, 2).c_str());
            std::fflush(stdout);
        }
    }
}

// UPDATE of a base that a purge has just left: nothing to drop, beside a cp of its files.
void idle_purge_figures(const Settings& settings) {
    std::printf("\n## UPDATE with nothing to drop\n\n");
    std::printf("| Messages | UPDATE | cp of the base | UPDATE / cp |\n|---|---|---|---|\n");
    for (int size : settings.sizes) {
        const LargeBase base{size * 2, DiskNames::kAsInHeader, ""};
        BoardDir board;
        base.write(board.path());
        expect(run_to_end({settings.door, "UPDATE"}, board.path()) == 0, "UPDATE failed");
        std::filesystem::create_directory(board.file("copy"));
        std::vector<double> update, copy;
        for (int run = 0; run < settings.runs; ++run) {
            auto start = Clock::now();
            expect(run_to_end({settings.door, "UPDATE"}, board.path()) == 0, "UPDATE failed");
            update.push_back(ms_since(start));
            expect(counter_of(board) == std::to_string(base.kept_count()),
                   "UPDATE changed the messages");
            start = Clock::now();
            run_to_end({"/bin/cp", "MESSAGES.DAT", "MESSAGES.NDX", "MESSAGES.CNT", "copy"},
                       board.path());
            copy.push_back(ms_since(start));
        }
        const double u = median(update), c = median(copy);
        std::printf("| %d | %s | %s | %s |\n", base.kept_count(), number(u, 1).c_str(),
                    number(c, 1).c_str(), number(u / c, 2).c_str());
    }
}

void startup_figures(const Settings& settings) {
    std::printf("\n## Start-up of a door session\n\n");
    std::printf("| Directory | To the first byte | To the main-menu prompt |\n|---|---|---|\n");
    for (int size : {0, settings.large}) {
        BoardDir board;
        if (size > 0) {
            LargeBase{size, DiskNames::kAsInHeader, kCaller}.write(board.path());
        }
        std::vector<double> first, prompt;
        for (int run = 0; run < settings.runs; ++run) {
            CallerLine line;
            const auto start = Clock::now();
            DoorProcess door = start_door(settings, board, line);
            expect(line.wait_for("\x1b"), "no byte from the door");
            first.push_back(ms_since(start));
            expect(line.wait_for(kPrompt), "no main menu");
            prompt.push_back(ms_since(start));
            end_session(line, door);
        }
        const std::string label =
            size == 0 ? "empty" : std::to_string(size) + " messages and their files";
        std::printf("| %s | %s | %s |\n", label.c_str(), number(median(first), 2).c_str(),
                    number(median(prompt), 2).c_str());
        std::fflush(stdout);
    }
}

// The time of one search of `name`'s spellings, in ms.
double lookup_ms(const std::string& name, int threads) {
    const auto start = Clock::now();
    expect(parcelon::platform::first_spelling_there(name, threads).empty(), "a spelling is there");
    return ms_since(start);
}

void lookup_figures(const Settings& settings) {
    std::printf("\n## Lookups of every spelling of an absent name, %d files\n\n", settings.large);
    std::printf("| Name | One thread | Shared as chosen |\n|---|---|---|\n");
    BoardDir board;
    LargeBase{settings.large, DiskNames::kAsInHeader, kCaller}.write(board.path());
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(board.path());
    // New names: each run's differs from every name looked up before.
    int fresh = 0;
    const auto new_name = [&fresh](std::string name) {
        for (int i = 0, n = fresh++; i < 5; ++i, n /= 26) {
            name[static_cast<size_t>(i) + 1] = static_cast<char>('A' + n % 26);
        }
        return name;
    };
    struct Row {
        const char* label;
        std::function<std::string()> name;
    };
    const Row rows[] = {
        {"PARCELON.CFG, looked up before", [] { return std::string("PARCELON.CFG"); }},
        {"a new 6-letter name", [&] { return new_name("QAAAAA.123"); }},
        {"a new 11-letter name", [&] { return new_name("QAAAAACF.GHJ"); }},
        {"a 6-letter name looked up before", [] { return std::string("QWERTY.123"); }},
    };
    lookup_ms("PARCELON.CFG", 1);
    lookup_ms("QWERTY.123", 1);
    for (const Row& row : rows) {
        std::vector<double> one, shared;
        for (int run = 0; run < settings.runs; ++run) {
            one.push_back(lookup_ms(row.name(), 1));
            shared.push_back(lookup_ms(row.name(), 0));
        }
        std::printf("| %s | %s | %s |\n", row.label, number(median(one), 3).c_str(),
                    number(median(shared), 3).c_str());
    }
    std::filesystem::current_path(before);
}

void scan_figures(const Settings& settings) {
    std::printf("\n## Scan: Enter after \"1\" to the caller's message on the screen\n\n");
    std::printf("| Base | Time |\n|---|---|\n");
    for (int size : {1, settings.large}) {
        BoardDir board;
        LargeBase{size, DiskNames::kAsInHeader, kCaller}.write(board.path());
        std::vector<double> times;
        for (int run = 0; run < settings.runs; ++run) {
            CallerLine line;
            DoorProcess door = start_door(settings, board, line);
            expect(line.wait_for(kPrompt), "no main menu");
            type_choice(line, "1");
            const auto start = Clock::now();
            line.send("\r");
            expect(line.wait_for("FROM :"), "the caller's message was not shown");
            times.push_back(ms_since(start));
            end_session(line, door);
        }
        const std::string label = size == 1 ? "1 message, the caller's"
                                            : std::to_string(size) + " messages, the caller's last";
        std::printf("| %s | %s |\n", label.c_str(), number(median(times), 2).c_str());
        std::fflush(stdout);
    }
}

struct Calls {
    long writes = 0, bytes = 0, fcntls = 0;
};

Calls read_calls(const BoardDir& board) {
    Calls calls;
    std::istringstream in(board.read("counts"));
    std::string word;
    in >> word >> calls.writes >> word >> calls.bytes >> word >> calls.fcntls;
    return calls;
}

void writes_figures(const Settings& settings) {
    std::printf("\n## System calls on the caller's line\n\n");
    std::printf("| Screen | write() | Bytes | fcntl() |\n|---|---|---|---|\n");
    BoardDir board;
    LargeBase{1, DiskNames::kAsInHeader, kCaller}.write(board.path());
    CallerLine line;
    DoorProcess door = start_door(settings, board, line,
                                  {{"LD_PRELOAD", settings.shim},
                                   {"BENCH_LINE_DEVICE", line.device()},
                                   {"BENCH_LINE_COUNTS", board.file("counts")}});
    expect(line.wait_for(kPrompt), "no main menu");
    line.collect_for(milliseconds(300));  // nothing more should come
    const Calls menu = read_calls(board);
    type_choice(line, "1");
    const Calls before = read_calls(board);
    line.send("\r");
    expect(line.wait_for("Press < ENTER > to Continue."), "no message screen");
    line.collect_for(milliseconds(300));
    const Calls after = read_calls(board);
    end_session(line, door);
    std::printf("| Main menu | %ld | %ld | %ld |\n", menu.writes, menu.bytes, menu.fcntls);
    std::printf("| Scan to the first message's pause | %ld | %ld | %ld |\n",
                after.writes - before.writes, after.bytes - before.bytes,
                after.fcntls - before.fcntls);
}

// The printable text of what the door sent, escape sequences and line ends taken out.
std::string visible(const std::string& bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1b') {
            while (i < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[i]))) {
                ++i;
            }
        } else if (static_cast<unsigned char>(bytes[i]) >= ' ') {
            text += bytes[i];
        } else if (!text.empty() && text.back() != ' ') {
            text += ' ';
        }
    }
    return text;
}

// Whether another process holds a write lock on the board's lock file.
bool lock_held(int fd) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

// Starts UPDATE and returns once it holds the base lock (or has ended).
struct Update {
    Update(const Settings& settings, const BoardDir& board)
        : lock(::open(board.file("MESSAGES.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)),
          process([&] {
              DoorProcess::Options options;
              options.argv = {settings.door, "UPDATE"};
              options.cwd = board.path();
              return options;
          }()),
          started(Clock::now()) {
        expect(lock >= 0, "cannot open the lock file");
        while (!lock_held(lock) && process.running() && ms_since(started) < 10'000) {
            if (process.wait_exit(milliseconds(0))) {
                break;
            }
        }
        locked = Clock::now();
    }
    ~Update() { ::close(lock); }

    int lock;
    DoorProcess process;
    Clock::time_point started;
    Clock::time_point locked;
};

void during_figures(const Settings& settings) {
    std::printf("\n## A caller during UPDATE of %d messages (files in lower case)\n\n",
                settings.during);
    std::printf("| Run | Lock held | UPDATE in all | Caller's start-up | Caller's scan |\n");
    std::printf("|---|---|---|---|---|\n");
    const LargeBase base{settings.during, DiskNames::kLowerCase, kCaller};
    for (int run = 0; run < settings.runs; ++run) {
        // How long the purge holds the lock, watched without a caller in the way.
        double held = 0, total = 0;
        {
            BoardDir board;
            base.write(board.path());
            Update update(settings, board);
            while (lock_held(update.lock)) {
            }
            held = ms_since(update.locked);
            expect(update.process.wait_exit(kLong).has_value(), "UPDATE did not end");
            total = ms_since(update.started);
        }
        BoardDir board;
        base.write(board.path());
        Update update(settings, board);
        CallerLine line;
        auto start = Clock::now();
        DoorProcess door = start_door(settings, board, line);
        expect(line.wait_for(kPrompt, kLong), "no main menu");
        const double startup = ms_since(start);
        type_choice(line, "1");
        start = Clock::now();
        line.send("\r");
        // The message's pause, or the pause after a refusal.
        expect(line.wait_for("Press < ENTER > to Continue.", kLong), "the scan did not end");
        const double scanned = ms_since(start);
        const std::string& shown = line.received();
        const size_t scanning = shown.rfind("please wait ...");
        const std::string after =
            scanning == std::string::npos ? shown : shown.substr(scanning + 15);
        const std::string scan =
            number(scanned, 1) + (after.find("FROM :") != std::string::npos
                                      ? " ms to the message"
                                      : " ms, then: " + visible(after).substr(0, 80));
        end_session(line, door);
        expect(update.process.wait_exit(kLong).has_value(), "UPDATE did not end");
        std::printf("| %d | %s ms | %s ms | %s ms | %s |\n", run + 1, number(held, 1).c_str(),
                    number(total, 1).c_str(), number(startup, 1).c_str(), scan.c_str());
        std::fflush(stdout);
    }
}

void sigterm_figures(const Settings& settings) {
    std::printf("\n## SIGTERM to UPDATE of %d messages (files in lower case)\n\n",
                settings.sigterm);
    std::printf("| Sent after the lock was taken | Ended after | Base left | TEMP.* left |\n");
    std::printf("|---|---|---|---|\n");
    const LargeBase base{settings.sigterm, DiskNames::kLowerCase, ""};
    for (int delay : {0, 10, 50, 2000}) {
        BoardDir board;
        base.write(board.path());
        Update update(settings, board);
        while (ms_since(update.locked) < delay && update.process.running()) {
            update.process.wait_exit(milliseconds(1));
        }
        const auto start = Clock::now();
        kill(update.process.pid(), SIGTERM);
        expect(update.process.wait_exit(kLong).has_value(), "UPDATE did not end");
        const double ended = ms_since(start);
        const std::string counter = counter_of(board);
        const std::string left = counter == std::to_string(settings.sigterm) ? "unchanged"
                                 : counter == std::to_string(base.kept_count())
                                     ? "purged"
                                     : "counter " + counter;
        bool temp = false;
        for (const auto& entry : std::filesystem::directory_iterator(board.path())) {
            temp = temp || entry.path().filename().string().starts_with("TEMP.");
        }
        std::printf("| %d ms | %s ms | %s | %s |\n", delay, number(ended, 1).c_str(), left.c_str(),
                    temp ? "yes" : "no");
        std::fflush(stdout);
    }
}

int positive(const std::string& value) {
    const int n = std::atoi(value.c_str());
    expect(n > 0, "not a positive number: " + value);
    return n;
}

Settings parse(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        expect(i + 1 < argc, "option " + option + " needs a value");
        const std::string value = argv[i + 1];
        if (option == "--figures") {
            const std::vector<std::string> list = split(value);
            settings.figures = {list.begin(), list.end()};
        } else if (option == "--sizes") {
            settings.sizes.clear();
            for (const std::string& size : split(value)) {
                settings.sizes.push_back(positive(size));
            }
        } else if (option == "--cases") {
            settings.cases.clear();
            for (const std::string& name : split(value)) {
                expect(name == "header" || name == "lower" || name == "none",
                       "cases are header, lower and none");
                settings.cases.push_back(name == "header"  ? DiskNames::kAsInHeader
                                         : name == "lower" ? DiskNames::kLowerCase
                                                           : DiskNames::kNone);
            }
        } else if (option == "--runs") {
            settings.runs = positive(value);
        } else if (option == "--large") {
            settings.large = positive(value);
        } else if (option == "--during") {
            settings.during = positive(value);
        } else if (option == "--sigterm") {
            settings.sigterm = positive(value);
        } else if (option == "--door") {
            settings.door = value;
        } else if (option == "--charset") {
            settings.charset = value;
        } else if (option == "--cold") {
            settings.cold = value == "yes";
        } else {
            throw std::runtime_error("unknown option " + option);
        }
    }
    return settings;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        const Settings settings = parse(argc, argv);
        std::printf("Door: %s; medians of %d runs, times in ms\n", settings.door.c_str(),
                    settings.runs);
        const std::pair<const char*, void (*)(const Settings&)> figures[] = {
            {"purge", purge_figures},   {"startup", startup_figures}, {"scan", scan_figures},
            {"writes", writes_figures}, {"during", during_figures},   {"sigterm", sigterm_figures},
            {"idle", idle_purge_figures}, {"lookups", lookup_figures},
        };
        for (const auto& [name, measure] : figures) {
            if (settings.figures.count(name) != 0) {
                measure(settings);
            }
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "base_bench: %s\n", error.what());
        return 2;
    }
}
