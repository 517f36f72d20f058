// Measures what the door's relay costs a transfer: a file sent with Zmodem, Ymodem or Xmodem
// (lrzsz; Zmodem unless --protocol says otherwise) through the
// door, both ways, beside the same transfer with no door in between, over the same kind of line
// and in the same run, the two kinds taking turns.
//
//   through the door: the caller's sz/rz on a pseudo-terminal of its own, relayed (as a
//     terminal program does) to the door's line, a second pseudo-terminal; the door relays
//     that line to the protocol program its batch file starts (demo/protocols).
//   direct: the same caller's side and the same line, with sz/rz on the line's other end
//     itself, as a door that hands its line to the protocol program would have it.
//
// The time is the caller's program's, from its start to its end: it ends once the other side
// has confirmed the end of the session (Zmodem's "OO"), so it covers the whole transfer. Every
// lrzsz runs with the harness's preload that keeps its last bytes through its terminal flush
// (see tests/e2e/caller_program.h): without it a direct transfer loses them about one time in
// three and waits out lrzsz's retries, which would measure that loss instead of the relay.
//
// With --through "COMMAND ..." the direct side's program runs through COMMAND instead (its words
// go before the program's own), so the door's relay can be set beside another relay, e.g.
// bench/socat_relay.sh.
//
// With --before PATH a second door binary (a build of an earlier commit) runs in every round
// too, beside the door under test (--door PATH, by default the one built with this program).
//
// Ymodem goes in 1 KiB blocks (sb --1k, as the demo's YMODEM-D.BAT sends it); with --blocks 128
// in lrzsz's 128-byte blocks instead, both ways and on both sides (the door's YMODEM-D.BAT is
// given without --1k), eight times the round trips for the same file.
//
// Usage: relay_bench [--mib N] [--rounds N] [--protocol Xmodem|Ymodem|Zmodem (or X, Y, Z)]
//                    [--blocks 128|1024] [--through "COMMAND ..."] [--door PATH]
//                    [--before PATH]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "bench_main.h"
#include "e2e/caller_program.h"
#include "e2e/door_harness.h"

namespace {

using parcelon::e2e::BoardDir;
using parcelon::e2e::CallerLine;
using parcelon::e2e::CallerProgram;
using parcelon::e2e::DoorProcess;
using parcelon::e2e::kPatience;
using std::chrono::milliseconds;

constexpr const char* kPrompt = "Please Insert Parcelon Command : ";
constexpr const char* kContinue = "Press < ENTER > to Continue.";
constexpr milliseconds kTransferPatience{300'000};
// sb's option for 1 KiB blocks, which the Ymodem senders leave out with --blocks 128.
constexpr const char* kOneKiB = "--1k";

// A protocol as the door's batch files and lrzsz name it.
struct Protocol {
    const char* name;
    const char* letter;     // of its batch files, X-, Y- or ZMODEM-U.BAT / -D.BAT
    const char* selection;  // its number at the door's protocol menu
    std::vector<std::string> send;     // sends BIG.BIN
    std::vector<std::string> receive;  // receives it (Xmodem carries no name: it is given)
};

const Protocol kProtocols[] = {
    {"Xmodem", "X", "1", {"sx", "--binary", "--", "BIG.BIN"},
     {"rx", "--binary", "--with-crc", "--", "BIG.BIN"}},
    {"Ymodem", "Y", "2", {"sb", "--binary", "--1k", "--", "BIG.BIN"}, {"rb", "--binary"}},
    {"Zmodem", "Z", "3", {"sz", "--binary", "--", "BIG.BIN"}, {"rz", "--binary"}},
};

struct Settings {
    int mib = 20;
    int rounds = 3;
    const Protocol* protocol = &kProtocols[2];
    bool small_blocks = false;  // Ymodem in 128-byte blocks
    std::vector<std::string> through;  // the direct side's program runs through this
    std::string door = parcelon::e2e::door_binary();
    std::string before;  // another door binary measured beside it, e.g. a build of main
};

enum class Direction { kDownload, kUpload };

void check(bool ok, const std::string& what) {
    if (!ok) {
        throw std::runtime_error(what);
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    check(static_cast<bool>(out), "cannot write " + path);
}

// Keys paced by their echoes, as a person types them (see tests/e2e/caller_keys.h).
void reply(CallerLine& line, const std::string& text) {
    const std::string keys = text.empty() ? std::string("x\b") : text;
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string key(1, keys[i]);
        line.send(key);
        const std::string echo = key == "\b" ? "\b \b" : key;
        if (i == 0 && !line.wait_for(echo, milliseconds(2'000))) {
            line.send(key);  // typed before the input began: it was flushed
        } else if (i == 0) {
            continue;
        }
        check(line.wait_for(echo), "no echo of " + key);
    }
    line.send("\r");
}

void answer(CallerLine& line, const std::string& prompt, const std::string& text) {
    check(line.wait_for(prompt), "no prompt " + prompt);
    reply(line, text);
}

// The caller's program on its own pseudo-terminal, relayed to `line`; seconds it took.
double run_caller(CallerLine& line, std::vector<std::string> argv, const std::string& cwd,
                  const std::string& log, const std::string& next_screen) {
    CallerProgram program(std::move(argv), cwd, line.master_fd(), log);
    const std::optional<int> code = program.finish(kTransferPatience, next_screen);
    check(code == 0, "the caller's program failed; see " + log);
    const std::chrono::duration<double> took = *program.ended_at() - program.started_at();
    return took.count();
}

std::string demo_batch_file(const std::string& name) {
    return read_file(std::string(PARCELON_SOURCE_DIR) + "/demo/protocols/" + name);
}

// The demo's batch file, its sender's 1 KiB option left out where the protocol's sender goes
// without it.
std::string batch_file(const std::string& name, const Protocol& protocol) {
    std::string text = demo_batch_file(name);
    const bool wanted =
        std::find(protocol.send.begin(), protocol.send.end(), kOneKiB) != protocol.send.end();
    const std::string option = std::string(" ") + kOneKiB;
    const size_t at = text.find(option);
    if (!wanted && at != std::string::npos) {
        text.erase(at, option.size());
    }
    return text;
}

// The protocol as the settings have it sent: Ymodem without sb's 1 KiB option for 128-byte
// blocks.
Protocol as_sent(const Settings& settings) {
    Protocol protocol = *settings.protocol;
    if (settings.small_blocks) {
        std::erase(protocol.send, kOneKiB);
    }
    return protocol;
}

DoorProcess start_door(const std::string& door, const BoardDir& board, CallerLine& line,
                       const std::string& first, const std::string& last) {
    parcelon::e2e::RbbsCaller caller;
    caller.first_name = first;
    caller.last_name = last;
    caller.graphics = std::string(1, '0');  // plain text; a literal here trips g++ 12's -Wrestrict
    board.write(first + ".DEF", parcelon::e2e::rbbs_drop_file(caller));
    DoorProcess::Options options;
    options.argv = {door, board.file(first + ".DEF"), "RBBS"};
    options.cwd = board.path();
    options.env = {{"PARCELON_COM1", line.device()}};
    return DoorProcess(options);
}

void quit(CallerLine& line, DoorProcess& door) {
    answer(line, kPrompt, "3");
    check(door.wait_exit(kPatience, &line) == 0, "the door did not end");
}

// One upload and one download of `file` through the door; seconds for each.
std::pair<double, double> through_door(const std::string& door_binary, const BoardDir& scratch,
                                       const std::string& file, const Protocol& protocol) {
    const std::string outbox = scratch.file("outbox");
    const std::string inbox = scratch.file("inbox");
    for (const std::string& dir : {outbox, inbox}) {
        mkdir(dir.c_str(), 0755);
    }
    BoardDir board_dir;  // the door's own directory
    for (const char* kind : {"U", "D"}) {
        const std::string name = std::string(protocol.letter) + "MODEM-" + kind + ".BAT";
        board_dir.write(name, batch_file(name, protocol));
        chmod(board_dir.file(name).c_str(), 0755);
    }
    write_file(outbox + "/BIG.BIN", file);
    const std::string log = scratch.file("lrzsz.log");

    double up = 0;
    {
        CallerLine line;
        DoorProcess door = start_door(door_binary, board_dir, line, "ALICE", "SMITH");
        answer(line, kPrompt, "2");
        answer(line, "  To: ", "BOB JONES");
        answer(line, "Subj: ", "Figures");
        answer(line, "File: ", "BIG.BIN");
        answer(line, "Selection: ", protocol.selection);
        check(line.wait_for("Start your Uploading Now !"), "the upload did not start");
        up = run_caller(line, protocol.send, outbox, log, kContinue);
        reply(line, "");
        answer(line, "01] ", "The figures.");
        answer(line, "02] ", "");
        answer(line, "[A]bort, [R]estart or [S]ave : ", "S");
        answer(line, kContinue, "");
        quit(line, door);
    }
    check(board_dir.read("BIG.BIN") == file, "the upload arrived damaged");

    double down = 0;
    {
        CallerLine line;
        DoorProcess door = start_door(door_binary, board_dir, line, "BOB", "JONES");
        answer(line, kPrompt, "1");
        answer(line, kContinue, "");
        answer(line, "[K]ill or [D]ownload : ", "D");
        answer(line, "Selection: ", protocol.selection);
        check(line.wait_for("Start your Downloading Now !"), "the download did not start");
        down = run_caller(line, protocol.receive, inbox, log, kContinue);
        reply(line, "");
        answer(line, kContinue, "");
        quit(line, door);
    }
    check(read_file(inbox + "/BIG.BIN") == file, "the download arrived damaged");
    return {down, up};
}

std::string program_path(const std::string& name) {
    return "/usr/bin/" + name;
}

// The same transfer with the other lrzsz on the line's far end itself (or run through
// `through`); seconds it took.
double direct(const BoardDir& scratch, Direction direction, const std::string& file,
              const std::vector<std::string>& through, const Protocol& protocol) {
    const std::string door_side =
        scratch.file(direction == Direction::kDownload ? "d-door" : "u-door");
    const std::string caller_side =
        scratch.file(direction == Direction::kDownload ? "d-caller" : "u-caller");
    mkdir(door_side.c_str(), 0755);
    mkdir(caller_side.c_str(), 0755);
    const std::string& sender_side = direction == Direction::kDownload ? door_side : caller_side;
    const std::string& receiver_side = direction == Direction::kDownload ? caller_side : door_side;
    write_file(sender_side + "/BIG.BIN", file);
    const std::string log = scratch.file("lrzsz.log");

    CallerLine line;
    DoorProcess::Options options;
    // Standard error to the log, as the door's programs have theirs taken.
    options.argv = {"/bin/sh", "-c", "exec \"$@\" 2>>\"$0\"", log};
    options.argv.insert(options.argv.end(), through.begin(), through.end());
    std::vector<std::string> far_end =
        direction == Direction::kDownload ? protocol.send : protocol.receive;
    far_end[0] = program_path(far_end[0]);
    options.argv.insert(options.argv.end(), far_end.begin(), far_end.end());
    options.cwd = door_side;
    options.stdin_fd = line.device_fd();
    options.stdout_fd = line.device_fd();
    options.env = {{"LD_PRELOAD", parcelon::e2e::keep_output_library()}};
    DoorProcess other_end(options);

    const std::vector<std::string>& caller =
        direction == Direction::kDownload ? protocol.receive : protocol.send;
    const double took = run_caller(line, caller, caller_side, log, "");
    check(other_end.wait_exit(kTransferPatience, &line) == 0, "the far end's program failed");
    check(read_file(receiver_side + "/BIG.BIN") == file, "the direct transfer arrived damaged");
    return took;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string list(const std::vector<double>& values) {
    std::string text;
    for (double value : values) {
        char one[32];
        std::snprintf(one, sizeof one, "%s%.3f", text.empty() ? "" : ", ", value);
        text += one;
    }
    return text;
}

// How many bytes a fresh raw pseudo-terminal (the kind of line the transfers cross) takes in
// writes of `piece` bytes before a write would block, with nobody reading the other side: all
// such a line holds in flight.
long pty_capacity(size_t piece) {
    CallerLine line;
    const int device = line.device_fd();
    fcntl(device, F_SETFL, fcntl(device, F_GETFL) | O_NONBLOCK);
    const std::string bytes(piece, 'x');
    long taken = 0;
    // Twice, the second time after a pause: the pseudo-terminal moves what it has taken over
    // to the other side in the background.
    for (int pass = 0; pass < 2; ++pass) {
        for (ssize_t wrote = 0; (wrote = write(device, bytes.data(), piece)) > 0;) {
            taken += wrote;
        }
        usleep(100'000);
    }
    return taken;
}

int run(const Settings& settings) {
    check(!settings.small_blocks || std::string(settings.protocol->letter) == "Y",
          "--blocks 128 is for Ymodem (Xmodem goes in 128-byte blocks already)");
    const Protocol protocol = as_sent(settings);
    std::printf("A pseudo-terminal holds %ld bytes in 1 KiB writes, %ld in 16 KiB writes.\n",
                pty_capacity(1024), pty_capacity(16 * 1024));
    std::string through;
    for (const std::string& word : settings.through) {
        through += (through.empty() ? "" : " ") + word;
    }
    if (!through.empty()) {
        std::printf("The direct side's program runs through: %s\n", through.c_str());
    }
    std::printf("\n");
    const size_t size = static_cast<size_t>(settings.mib) * 1024 * 1024;
    std::string file(size, '\0');
    std::mt19937 generator(20);
    for (char& byte : file) {
        byte = static_cast<char>(generator() & 0xFF);
    }
    std::vector<double> direct_down, direct_up, door_down, door_up, before_down, before_up;
    for (int round = 1; round <= settings.rounds; ++round) {
        std::printf("Round %d of %d ...\n", round, settings.rounds);
        std::fflush(stdout);
        const auto run_direct = [&] {
            BoardDir scratch;
            direct_down.push_back(
                direct(scratch, Direction::kDownload, file, settings.through, protocol));
            direct_up.push_back(
                direct(scratch, Direction::kUpload, file, settings.through, protocol));
        };
        const auto run_door = [&](const std::string& binary, std::vector<double>& down_times,
                                  std::vector<double>& up_times) {
            BoardDir scratch;
            const auto [down, up] = through_door(binary, scratch, file, protocol);
            down_times.push_back(down);
            up_times.push_back(up);
        };
        std::vector<std::function<void()>> kinds = {
            run_direct, [&] { run_door(settings.door, door_down, door_up); }};
        if (!settings.before.empty()) {
            kinds.push_back([&] { run_door(settings.before, before_down, before_up); });
        }
        // The kinds take turns at going first, so none always finds the machine as another
        // left it.
        std::rotate(kinds.begin(), kinds.begin() + (round - 1) % kinds.size(), kinds.end());
        for (const auto& kind : kinds) {
            kind();
        }
    }

    const double mib = static_cast<double>(settings.mib);
    std::printf(
        "\n%s%s, %d MiB of random bytes, %d rounds; seconds from the caller's program's "
        "start to its end\n\n",
        protocol.name, settings.small_blocks ? " in 128-byte blocks" : "", settings.mib,
        settings.rounds);
    const char* other = through.empty() ? "Direct" : "Other relay";
    std::printf(
        "| Direction | Door | %s (s) | Through the door (s) | %s MiB/s | Door MiB/s | Door / %s "
        "| Fastest / fastest |\n",
        other, other, through.empty() ? "direct" : "other relay");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    bool met = true;
    for (const auto& [name, plain, relayed, door] :
         {std::tuple{"download", &direct_down, &door_down, "this"},
          std::tuple{"upload", &direct_up, &door_up, "this"},
          std::tuple{"download", &direct_down, &before_down, "before"},
          std::tuple{"upload", &direct_up, &before_up, "before"}}) {
        if (relayed->empty()) {
            continue;
        }
        const double a = median(*plain);
        const double b = median(*relayed);
        const double ratio = a / b;
        if (relayed == &door_down || relayed == &door_up) {
            met = met && ratio >= 0.95;
        }
        // A stop-and-wait transfer that meets a retry waits out lrzsz's timeout (10 s and
        // more), so the fastest of each kind is set beside the medians too.
        const double fastest = *std::min_element(plain->begin(), plain->end()) /
                               *std::min_element(relayed->begin(), relayed->end());
        std::printf(
            "| %s | %s | %s (median %.3f) | %s (median %.3f) | %.1f | %.1f | %.3f | %.3f |\n",
            name, door, list(*plain).c_str(), a, list(*relayed).c_str(), b, mib / a, mib / b,
            ratio, fastest);
    }
    std::printf("\nTarget (this door / %s >= 0.95 both ways) %s.\n",
                through.empty() ? "direct" : "other relay", met ? "met" : "NOT met");
    return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    return bench::bench_main(
        "relay_bench", argc, argv,
        [&](const std::string& option, const std::string& value) {
            if (option == "--mib") {
                settings.mib = std::max(1, std::atoi(value.c_str()));
            } else if (option == "--through") {
                std::istringstream words(value);
                for (std::string word; words >> word;) {
                    settings.through.push_back(word);
                }
            } else if (option == "--protocol") {
                const auto known = std::find_if(
                    std::begin(kProtocols), std::end(kProtocols),
                    [&](const Protocol& p) { return value == p.name || value == p.letter; });
                if (known == std::end(kProtocols)) {
                    return false;
                }
                settings.protocol = &*known;
            } else if (option == "--blocks") {
                if (value != "128" && value != "1024") {
                    return false;
                }
                settings.small_blocks = value == "128";
            } else if (option == "--door") {
                settings.door = value;
            } else if (option == "--before") {
                settings.before = value;
            } else if (option == "--rounds") {
                settings.rounds = std::max(1, std::atoi(value.c_str()));
            } else {
                return false;
            }
            return true;
        },
        [&] { return run(settings); });
}
