#include "e2e/tmux_screen.h"

#include <signal.h>
#include <time.h>

#include <chrono>
#include <sstream>

namespace parcelon::e2e {

namespace {

constexpr const char* kDoneChannel = "parcelon-door-done";

// Quoted for sh: the paths are the test's own, but a blank in $TMPDIR must not split them.
std::string quoted(std::string_view text) {
    std::string result = "'";
    for (char c : text) {
        if (c == '\'') {
            result += "'\\''";
        } else {
            result += c;
        }
    }
    return result + "'";
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

std::vector<std::string> lines_of(const std::string& screen) {
    std::vector<std::string> rows;
    std::istringstream in(screen);
    for (std::string row; std::getline(in, row);) {
        rows.push_back(row);
    }
    return rows;
}

bool tmux_available() {
    ProgramResult result = run_program({"/bin/sh", "-c", "command -v tmux"});
    return result.exit_code == 0 && !result.output.empty();
}

TmuxScreen::TmuxScreen(const BoardDir& board, const std::vector<std::string>& args,
                       const std::string& term, const std::string& before)
    : board_(board), socket_(board.file("tmux.sock")) {
    // Clipboard sequences become paste buffers, so a test can see whether any reached the
    // terminal.
    board.write("tmux.conf", "set -g default-terminal " + term +
                                 "\n"
                                 "set -g status off\n"
                                 "set -g set-clipboard on\n");
    std::string command = quoted(door_binary());
    for (const std::string& arg : args) {
        command += " " + quoted(arg);
    }
    board.write("run.sh", "cd " + quoted(board.path()) +
                              " || exit 1\n"
                              "stty -g > stty.before\n" +
                              before + "\n" + command +
                              "\n"
                              "echo $? > exit.code\n"
                              "stty -g > stty.after\n"
                              "tmux wait-for -S " +
                              kDoneChannel +
                              "\n"
                              // A pane whose program ends may lose the output that came
                              // last, so the wrapper stays; the test kills the server long
                              // before, and a test that died leaves no server for long.
                              "exec sleep 120\n");
    ProgramResult result = tmux({"-f", board.file("tmux.conf"), "new-session", "-d", "-x", "80",
                                 "-y", "25", "/bin/sh " + quoted(board.file("run.sh"))});
    started_ = result.exit_code == 0;
}

TmuxScreen::~TmuxScreen() {
    // The server's hang-up does not end a console session, so a door still running (a test
    // that failed half-way) is killed with the wrapper, whose process group it shares.
    std::string pane_pid = pane_format("#{pane_pid}");
    if (!pane_pid.empty() && pane_pid.find_first_not_of("0123456789") == std::string::npos) {
        ::kill(-std::stoi(pane_pid), SIGKILL);
    }
    tmux({"kill-server"});
}

ProgramResult TmuxScreen::tmux(std::vector<std::string> args) const {
    args.insert(args.begin(), {"/usr/bin/env", "tmux", "-S", socket_});
    return run_program(args);
}

std::string TmuxScreen::screen() const {
    return tmux({"capture-pane", "-p"}).output;
}

std::optional<std::string> TmuxScreen::wait_for_screen(std::string_view text,
                                                       milliseconds timeout) const {
    // The door's screen reaches tmux in pieces, so a look can land in the middle of a redraw
    // (the prompt is there, the status bar below it not yet): the text counts once two looks in
    // a row show the same screen.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string last;
    for (;;) {
        std::string shown = screen();
        if (shown.find(text) != std::string::npos && shown == last) {
            return shown;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        last = std::move(shown);
        timespec pause{0, 50'000'000};
        nanosleep(&pause, nullptr);
    }
}

void TmuxScreen::type(std::string_view keys) const {
    tmux({"send-keys", "-l", std::string(keys)});
}

void TmuxScreen::enter() const {
    tmux({"send-keys", "Enter"});
}

void TmuxScreen::keys(const std::string& names) const {
    tmux({"send-keys", names});
}

void TmuxScreen::resize(int columns, int rows) const {
    tmux({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

std::optional<int> TmuxScreen::wait_exit(milliseconds timeout) const {
    // The wrapper signals the channel when it is done; a signal sent before anyone waits is
    // kept, so this cannot miss it.
    std::vector<std::string> args = {"/usr/bin/env", "tmux",     "-S",
                                     socket_,        "wait-for", kDoneChannel};
    if (!run_program(args, timeout).exit_code) {
        return std::nullopt;
    }
    std::string code = trimmed(board_.read("exit.code"));
    if (code.empty()) {
        return std::nullopt;
    }
    return std::stoi(code);
}

std::string TmuxScreen::pane_format(std::string_view format) const {
    return trimmed(tmux({"display-message", "-p", std::string(format)}).output);
}

std::string TmuxScreen::paste_buffers() const {
    return trimmed(tmux({"list-buffers"}).output);
}

std::string TmuxScreen::settings_before() const {
    return trimmed(board_.read("stty.before"));
}

std::string TmuxScreen::settings_after() const {
    return trimmed(board_.read("stty.after"));
}

}  // namespace parcelon::e2e
