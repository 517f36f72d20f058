/*
 * Lets tests drive the door with scripted events and a clock that moves only when told, in place
 * of a serial line, a terminal and child processes. Each wait_for_input hands over at most one
 * event, to the fake line, keyboard or clock, and the code under test then reads it from there.
 * The other fakes record their calls and return results set beforehand. FakeDoor ties them to a
 * session with an open window and line, and the functions at the end turn screens, log lines and
 * ANSI output into values a test can compare.
 */
#include "fake_platform.h"

#include <cstdio>

#include "screen/window.h"

namespace parcelon::testing {

// The arguments are kept even when the open fails. Port 0 still returns `open_result` but leaves
// the line shut, so nothing can be read and what is sent is dropped.
int FakeLine::open(int16_t port, int16_t irq, int16_t databits, int16_t parity, int32_t baud,
                   int16_t flow) {
    open_args = {port, irq, databits, parity, static_cast<int>(baud), flow};
    ++open_count;
    open_ = port != 0 && open_result == 0;
    return open_result;
}

int FakeLine::open_inherited(Inherited kind, int fd, int16_t flow) {
    inherited_args = {static_cast<int>(kind), fd, flow};
    ++open_count;
    open_ = open_result == 0;
    return open_result;
}

// Ports count from 1 and devices from 0: port 1 is /dev/ttyS0. Outside 1 to 4 the name is empty.
std::string FakeLine::device_name(int16_t port) const {
    return port >= 1 && port <= 4 ? "/dev/ttyS" + std::to_string(port - 1) : std::string();
}

// Unread bytes stay in `buffer_` and can be read after another open; only flush throws them away.
void FakeLine::close() {
    ++close_count;
    open_ = false;
}

void FakeLine::flush() {
    ++flush_count;
    buffer_.clear();
}

// Answers 1 or 0, not the number of bytes. A hang-up becomes a loss only when the line is next
// used, here or in send.
int FakeLine::data_waiting() {
    if (!open_) {
        return 0;
    }
    if (hung_up_) {
        lost_ = true;
        return 0;
    }
    return buffer_.empty() ? 0 : 1;
}

// Bytes that came before a hang-up can still be taken, though data_waiting no longer reports them.
int FakeLine::read_byte() {
    if (!open_ || buffer_.empty()) {
        return -1;
    }
    // Without the cast a byte such as 0xFF could be negative and be taken for the -1 that means no
    // byte.
    unsigned char c = static_cast<unsigned char>(buffer_.front());
    buffer_.erase(0, 1);
    return c;
}

void FakeLine::send(std::string_view text) {
    if (!open_) {
        return;
    }
    if (hung_up_) {
        lost_ = true;
        return;
    }
    sent.append(text);
    // `sends` keeps the size of each piece: "ab", "" and "c" leave "abc" in `sent` and 2 and 1
    // here.
    if (!text.empty()) {
        sends.push_back(text.size());
    }
}

std::string FakeKeyboard::read_key() {
    ++reads;
    if (keys_.empty()) {
        return {};
    }
    std::string key = std::move(keys_.front());
    keys_.pop_front();
    return key;
}

std::string FakeClock::time_of_day() {
    char text[16];
    // For 3725 seconds this gives 01:02:05: 3725 / 60 is 62 whole minutes, of which 62 % 60 leaves
    // 2.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds_ / 3600, seconds_ / 60 % 60,
                  seconds_ % 60);
    return text;
}

void FakeClock::sleep_seconds(int seconds) {
    // Runs before the clock moves, so the hook still sees the time at which the sleep began.
    if (on_sleep) {
        on_sleep();
    }
    sleeps.push_back(seconds);
    // A sleep of zero or less is recorded but takes no time.
    if (seconds > 0) {
        advance(seconds);
    }
}

void FakeClock::set_time(const std::string& hhmmss) {
    seconds_ = std::stoi(hhmmss.substr(0, 2)) * 3600 + std::stoi(hhmmss.substr(3, 2)) * 60 +
               std::stoi(hhmmss.substr(6, 2));
}

void FakeConsole::present(const screen::VideoMemory&) {
    ++presents;
}

int FakeRunner::run(const std::vector<std::string>& argv, int, int) {
    runs.push_back(argv);
    // The call is recorded before the action runs and the exit code is read after it, so an action
    // can look at `runs` and choose the result.
    if (action) {
        action(argv);
    }
    return exit_code;
}

platform::ChildRunner::CheckResult FakeRunner::run_check(const std::vector<std::string>& argv,
                                                         int limit_seconds) {
    runs.push_back(argv);
    check_limit = limit_seconds;
    if (action) {
        action(argv);
    }
    return check;
}

bool FakeWaiter::termination_requested() const {
    ++termination_checks;
    // With `terminate_at_check` at 3, the first two calls answer false and the third and later
    // ones true; 0 turns this off.
    return terminate || interrupt ||
           (terminate_at_check > 0 && termination_checks >= terminate_at_check);
}

platform::RelayResult FakeRunner::run_relayed(const std::vector<std::string>& argv,
                                              platform::Line& line,
                                              const platform::RelayOptions& options,
                                              platform::RelayObserver& observer) {
    runs.push_back(argv);
    ++relayed_runs;
    last_options = options;
    if (action) {
        action(argv);
    }
    line.send(program_output);
    if (!error_text.empty()) {
        observer.error_output(error_text);
    }
    // A copy, so that a second run starts from the preset counts again. The output is counted in
    // full even when the line dropped it.
    platform::RelayCounts reported = counts;
    reported.to_caller += program_output.size();
    observer.progress(reported);
    // The relay asks its stop checks as it pumps; here once, after the program's output.
    for (const platform::StopCheck& check : options.stop_checks) {
        if (std::string reason = check(reported); !reason.empty()) {
            // The first check with a reason ends the run and later ones are not asked. An exit
            // code of 0 then becomes 143, while a preset failure is kept.
            return {exit_code == 0 ? 143 : exit_code, stalled, reason};
        }
    }
    return {exit_code, stalled, {}};
}

void FakeWaiter::wait_for_input() {
    ++waits;
    // Runs before the script is looked at, so an event the hook adds can be delivered by this same
    // call.
    if (on_wait) {
        on_wait();
    }
    if (script.empty()) {
        // Time passes once the script has run out, so a loop that waits for a time limit comes to
        // its end.
        clock_.advance(1);
        return;
    }
    Event event = std::move(script.front());
    script.pop_front();
    // Keys, line bytes and a hang-up take no time; only a tick moves the clock.
    switch (event.kind) {
        case Event::kKey:
            keyboard_.press(event.bytes);
            break;
        case Event::kLine:
            line_.receive(event.bytes);
            break;
        case Event::kHangUp:
            line_.hang_up();
            break;
        case Event::kTick:
            clock_.advance(1);
            break;
    }
}

void FakePlatform::caller_types(const std::string& text) {
    // One event for each character, so the door has to wait between them as with a real caller:
    // "Hi" takes three waits, the last for the carriage return.
    for (char c : text) {
        then({Event::kLine, std::string(1, c)});
    }
    then({Event::kLine, "\r"});
}

void FakePlatform::sysop_types(const std::string& text) {
    for (char c : text) {
        then({Event::kKey, std::string(1, c)});
    }
    then({Event::kKey, "\r"});
}

FakeDoor::FakeDoor(const std::string& cmdline, const std::string& dispmode) {
    Session& s = door.SESSION;
    s.CMDLINE = cmdline;
    s.DISPMODE = dispmode;
    // Taken from the fake clock, so that no session time has been used when the test begins.
    s.STARTTIME = fake.clock.time_of_day();
    s.TIMEALLOWED = "00:59:00";
    if (s.console()) {
        s.USERNAME = "SYSOP";
    } else {
        s.USERNAME = "JOHN SMITH";
        s.PORTTEXT = "1";
        s.SPEEDTEXT = "2400";
        s.COMPORT = 1;
        s.DATABITS = 8;
        s.FLOWCTL = 1;
    }
    // The scripted caller answers no character set probe, and the scripts run on a fake clock
    // that an idle limit would cut short; tests of the probe and of the limit ask for them.
    door.settings.charset_setting = CharsetSetting::kCp437;
    door.settings.idle_minutes = 0;
    int16_t result = 0;  // the window calls cannot fail here
    screen::WINOPEN(door.local.screen, door.local.window, 1, 0, 1, 1, 23, 80, result);
    if (dispmode == "C") {
        screen::WINANSI(door.local.window, 1, result);
    }
    // Needs the session's fields set above. It counts in `open_count` before the test's own code
    // has run.
    fake.line.open(s.COMPORT, s.COMIRQ, s.DATABITS, s.PARITY, s.BAUD, s.FLOWCTL);
    door.caller.carrier_armed = !s.console();
}

// Rows count from 1 here and from 0 in video memory. Blanks at the end are cut, and characters
// stay in the screen's own code page.
std::string FakeDoor::screen_row(int row) const {
    std::string text;
    for (int col = 0; col < screen::VideoMemory::kColumns; ++col) {
        text.push_back(static_cast<char>(door.local.screen.at(row - 1, col).ch));
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::string FakeDoor::screen_text() const {
    std::string text;
    for (int row = 1; row <= 23; ++row) {
        text += screen_row(row);
        text += '\n';
    }
    // Empty rows are dropped only at the end: "Hi" alone in row 3 gives two line ends and then
    // "Hi".
    while (!text.empty() && (text.back() == '\n')) {
        text.pop_back();
    }
    return text;
}

std::map<std::string, std::string> log_fields(std::string_view line) {
    std::map<std::string, std::string> fields;
    size_t i = 0;
    // Takes the text up to the next blank and steps over that blank, so at the end of the line `i`
    // may stand one past its size.
    auto word = [&] {
        const size_t start = i;
        while (i < line.size() && line[i] != ' ') {
            ++i;
        }
        std::string text(line.substr(start, i - start));
        ++i;
        return text;
    };
    fields["date"] = word();
    fields["time"] = word();
    while (i < line.size()) {
        const size_t equals = line.find('=', i);
        if (equals == std::string_view::npos) {
            fields["?"] = std::string(line.substr(i));  // a malformed tail shows in the failure
            break;
        }
        const std::string name(line.substr(i, equals - i));
        i = equals + 1;
        std::string value;
        if (i < line.size() && line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                // A backslash makes the next character plain text: "A \"B\"" in the log becomes A
                // "B" here, and the inner quotes do not end the value.
                if (line[i] == '\\' && i + 1 < line.size()) {
                    ++i;
                }
                value.push_back(line[i]);
            }
            i += 2;  // the closing quote and the blank
        } else {
            value = word();
        }
        fields[name] = value;
    }
    return fields;
}

std::vector<std::map<std::string, std::string>> logged(const FakeLogSink& log,
                                                       std::string_view event) {
    std::vector<std::map<std::string, std::string>> found;
    for (const std::string& line : log.lines) {
        auto fields = log_fields(line);
        // A line without the field gets an empty one from operator[] and so does not match a named
        // event.
        if (fields["event"] == event) {
            found.push_back(std::move(fields));
        }
    }
    return found;
}

std::string strip_ansi(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            // Skips to the first letter, which the loop's own ++i then steps over: ESC [1;33mHi
            // gives "Hi". A sequence with no letter swallows the rest, and an ESC without [ is
            // kept.
            i += 2;
            while (i < bytes.size() && !((bytes[i] >= 'A' && bytes[i] <= 'Z') ||
                                         (bytes[i] >= 'a' && bytes[i] <= 'z'))) {
                ++i;
            }
            continue;
        }
        out.push_back(bytes[i]);
    }
    return out;
}

}  // namespace parcelon::testing
