// Measures an upload's claim on large message bases:
//
//   claim    "2" at the main menu to the form's "To:", and "File:" answered to the protocol menu
//            on the caller's line, with an empty base and with a large one whose files lie in the
//            directory, and the longest stretch for which the exclusive base lock was held
//            meanwhile (watched with F_OFD_GETLK); the caller answers each prompt after
//            --typing-ms, as a caller takes a while to type (0: at once); and the time to the
//            menu again, of only the runs whose lock was held under 0.2 ms (the others waited
//            for the file system's journal as the claim file was made); with --lock-watch off
//            the lock is not watched (the watch keeps a CPU busy while the claim runs), and
//            its columns say nothing
//   callers  many callers at once, each on a pseudo-terminal of its own, uploading a file to a
//            large base (a batch file that writes the file stands in for the protocol): the wait
//            from "S" at the editor's question to the pause after "Saving...", and from "File:"
//            answered to the protocol menu, the worst and the median of all callers
//
// Usage: upload_bench [--figures claim,callers] [--large N] [--callers N] [--runs N]
//                     [--typing-ms N] [--lock-watch on|off] [--door PATH]
// Times in milliseconds. Not a test: nothing in ctest runs it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e/door_harness.h"
#include "figures.h"
#include "msgbase/large_base.h"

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

constexpr const char* kPrompt = "Please Insert Parcelon Command : ";
constexpr milliseconds kLong{120'000};

struct Settings {
    std::set<std::string> figures = {"claim", "callers"};
    int large = 30000;
    int callers = 100;
    int runs = 7;
    int typing_ms = 0;
    bool lock_watch = true;  // off: no thread of the benchmark spins on a CPU meanwhile
    std::string door = parcelon::e2e::door_binary();
};

// A board for uploads: the drop file, and a Zmodem upload batch file that writes the claimed
// file where the door looks for it, as a protocol program would.
void prepare(const BoardDir& board, int messages) {
    if (messages > 0) {
        LargeBase{messages, DiskNames::kAsInHeader, ""}.write(board.path());
    }
    board.write("DORINFO1.DEF", parcelon::e2e::rbbs_drop_file({}));
    board.write("ZMODEM-U.BAT", "#!/bin/sh\necho \"uploaded as $PARCELON_FILE\" > \"$PARCELON_FILE\"\n");
    chmod(board.file("ZMODEM-U.BAT").c_str(), 0755);
}

DoorProcess start_door(const Settings& settings, const BoardDir& board, CallerLine& line) {
    DoorProcess::Options options;
    options.argv = {settings.door, board.file("DORINFO1.DEF"), "RBBS"};
    options.cwd = board.path();
    options.env = {{"PARCELON_COM1", line.device()},
                   {"PARCELON_CHARSET", "cp437"},
                   {"PARCELON_LOG", "off"}};
    return DoorProcess(options);
}

// Waits for `prompt`, then types `answer` (after `typing_ms`) and Enter.
void answer(CallerLine& line, const char* prompt, const std::string& answer, int typing_ms = 0) {
    expect(line.wait_for(prompt, kLong), std::string("no prompt ") + prompt);
    if (typing_ms > 0) {
        std::this_thread::sleep_for(milliseconds(typing_ms));
    }
    line.send(answer);
    if (!answer.empty()) {
        expect(line.wait_for(answer, kLong), "no echo of " + answer);
    }
}

class LockWatch;

// The times of a caller's upload up to the protocol menu.
struct FormTimes {
    double to_form = 0;  // the Enter after "2" to the "To:" prompt
    double to_menu = 0;  // the Enter after the file name to the protocol menu
    double held = 0;     // with a board: the longest stretch the base lock was held meanwhile
};

FormTimes form_to_menu(CallerLine& line, const std::string& file, int typing_ms = 0,
                       const BoardDir* board = nullptr);

// Whether another process holds a write lock on the board's lock file.
bool lock_held(int fd) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

// Watches the base lock from a thread of its own until stopped: the longest stretch it was
// held, in milliseconds.
class LockWatch {
  public:
    explicit LockWatch(const BoardDir& board)
        : fd_(::open(board.file("MESSAGES.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)),
          thread_([this] { watch(); }) {}
    double stop() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
        return longest_;
    }

  private:
    void watch() {
        std::optional<Clock::time_point> since;
        while (!stop_) {
            const bool held = lock_held(fd_);
            if (held && !since) {
                since = Clock::now();
            } else if (!held && since) {
                longest_ = std::max(longest_, ms_since(*since));
                since.reset();
            }
        }
    }
    int fd_;
    std::atomic<bool> stop_{false};
    double longest_ = 0;
    std::thread thread_;
};

FormTimes form_to_menu(CallerLine& line, const std::string& file, int typing_ms,
                       const BoardDir* board) {
    FormTimes times;
    expect(line.wait_for(kPrompt, kLong), "no main menu");
    expect(line.wait_for("\x1b[40m", kLong), "no colour after the prompt");
    line.send("2");
    expect(line.wait_for("2", kLong), "no echo of the choice");
    const auto choice = Clock::now();
    line.send("\r");
    expect(line.wait_for("To: ", kLong), "no prompt To: ");
    times.to_form = ms_since(choice);
    answer(line, "", "JANE DOE", typing_ms);
    line.send("\r");
    answer(line, "Subj: ", "Figures", typing_ms);
    line.send("\r");
    answer(line, "File: ", file, typing_ms);
    std::optional<LockWatch> watch;
    if (board != nullptr) {
        watch.emplace(*board);
    }
    const auto start = Clock::now();
    line.send("\r");
    expect(line.wait_for("1-.Xmodem", kLong), "no protocol menu");
    times.to_menu = ms_since(start);
    if (watch) {
        times.held = watch->stop();
    }
    return times;
}

// A longer hold of the base lock than this is a claim that waited for the journal.
constexpr double kJournalWait = 0.2;  // ms

void claim_figures(const Settings& settings) {
    std::printf("\n## An upload's claim: \"File:\" answered to the protocol menu (answers after %d "
                "ms)\n\n",
                settings.typing_ms);
    std::printf("| Base | \"2\" to \"To:\" (median) | To the menu (median) | Longest hold of the "
                "base lock (median, max) | To the menu, runs whose claim did not wait for the "
                "file system's journal (median, runs) |\n");
    std::printf("|---|---|---|---|---|\n");
    for (int size : {0, settings.large}) {
        BoardDir board;
        prepare(board, size);
        std::vector<double> forms, times, holds;
        for (int run = 0; run < settings.runs; ++run) {
            CallerLine line;
            DoorProcess door = start_door(settings, board, line);
            const FormTimes seen = form_to_menu(line, "NEW" + std::to_string(run) + ".ZIP",
                                                settings.typing_ms,
                                                settings.lock_watch ? &board : nullptr);
            forms.push_back(seen.to_form);
            times.push_back(seen.to_menu);
            holds.push_back(seen.held);
            line.hang_up();
            expect(door.wait_exit(kLong).has_value(), "the door did not end");
        }
        // Making the claim file under the lock waits now and then for the file system's
        // journal (some 0.3 to 1.2 ms on this machine's shared disk, with any base): those runs
        // are left out of the last column, which shows what the base itself costs.
        std::vector<double> unwaited;
        for (size_t run = 0; run < times.size(); ++run) {
            if (holds[run] < kJournalWait) {
                unwaited.push_back(times[run]);
            }
        }
        const std::string label =
            size == 0 ? "empty" : std::to_string(size) + " messages and their files";
        std::printf("| %s | %s | %s | %s, %s | %s, %zu |\n", label.c_str(),
                    number(median(forms), 2).c_str(), number(median(times), 2).c_str(),
                    number(median(holds), 3).c_str(),
                    number(*std::max_element(holds.begin(), holds.end()), 3).c_str(),
                    unwaited.empty() ? "-" : number(median(unwaited), 2).c_str(),
                    unwaited.size());
    }
}

// One caller's whole upload; the figures it saw.
struct Upload {
    double to_menu = 0;
    double save = 0;
    std::string error;
};

void upload_one(const Settings& settings, const BoardDir& board, int caller, Upload& result) {
    try {
        CallerLine line;
        DoorProcess door = start_door(settings, board, line);
        result.to_menu =
            form_to_menu(line, "UP" + std::to_string(caller) + ".ZIP", settings.typing_ms).to_menu;
        answer(line, "Selection: ", "3");  // Zmodem
        line.send("\r");
        expect(line.wait_for("Upload Sucessfull!", kLong), "upload failed");
        answer(line, "Press < ENTER > to Continue.", "");
        line.send("\r");
        answer(line, "01] ", "Here it is.");
        line.send("\r");
        answer(line, "02] ", "");
        line.send("\r");
        answer(line, "[S]ave : ", "S");
        const auto start = Clock::now();
        line.send("\r");
        expect(line.wait_for("Saving...", kLong), "no saving");
        expect(line.wait_for("Press < ENTER > to Continue.", kLong), "no pause after saving");
        result.save = ms_since(start);
        line.hang_up();
        expect(door.wait_exit(kLong).has_value(), "the door did not end");
    } catch (const std::exception& error) {
        result.error = error.what();
    }
}

void callers_figures(const Settings& settings) {
    std::printf("\n## %d callers uploading at once to a base of %d messages\n\n", settings.callers,
                settings.large);
    std::printf("| Run | Save: worst | Save: median | To the menu: worst | To the menu: median "
                "| Posted |\n|---|---|---|---|---|---|\n");
    for (int run = 0; run < std::max(1, settings.runs / 3); ++run) {
        BoardDir board;
        prepare(board, settings.large);
        std::vector<Upload> uploads(static_cast<size_t>(settings.callers));
        std::vector<std::thread> threads;
        for (int caller = 0; caller < settings.callers; ++caller) {
            threads.emplace_back(upload_one, std::cref(settings), std::cref(board), caller,
                                 std::ref(uploads[static_cast<size_t>(caller)]));
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        std::vector<double> saves, menus;
        for (const Upload& upload : uploads) {
            expect(upload.error.empty(), "a caller failed: " + upload.error);
            saves.push_back(upload.save);
            menus.push_back(upload.to_menu);
        }
        const std::string counter = board.read("MESSAGES.CNT");
        std::printf("| %d | %s | %s | %s | %s | %s |\n", run + 1,
                    number(*std::max_element(saves.begin(), saves.end()), 1).c_str(),
                    number(median(saves), 1).c_str(),
                    number(*std::max_element(menus.begin(), menus.end()), 1).c_str(),
                    number(median(menus), 1).c_str(),
                    counter.substr(0, counter.find(' ')).c_str());
    }
}

Settings parse(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--figures") {
            const std::vector<std::string> list = split(value);
            settings.figures = {list.begin(), list.end()};
        } else if (option == "--large") {
            settings.large = std::stoi(value);
        } else if (option == "--callers") {
            settings.callers = std::stoi(value);
        } else if (option == "--runs") {
            settings.runs = std::stoi(value);
        } else if (option == "--typing-ms") {
            settings.typing_ms = std::stoi(value);
        } else if (option == "--lock-watch") {
            expect(value == "on" || value == "off", "--lock-watch takes on or off");
            settings.lock_watch = value == "on";
        } else if (option == "--door") {
            settings.door = value;
        } else {
            throw std::runtime_error("unknown option " + option);
        }
    }
    expect(argc % 2 == 1, "options come in pairs");
    return settings;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        const Settings settings = parse(argc, argv);
        std::printf("Door: %s; %d runs, times in ms\n", settings.door.c_str(), settings.runs);
        if (settings.figures.count("claim") != 0) {
            claim_figures(settings);
        }
        if (settings.figures.count("callers") != 0) {
            callers_figures(settings);
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "upload_bench: %s\n", error.what());
        return 2;
    }
}
