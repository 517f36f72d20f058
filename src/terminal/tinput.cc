#include "terminal/tinput.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include "dates/elapsed.h"
#include "support/hms2secs.h"
#include "terminal/caller_keys.h"
#include "terminal/exits.h"
#include "terminal/idle_guard.h"
#include "terminal/output.h"
#include "terminal/statusbar.h"
#include "terminal/sysop_keys.h"
#include "terminal/timeleft.h"

namespace parcelon {

namespace {

constexpr std::string::size_type kWrapColumn = 65;
constexpr std::string::size_type kLineLimit = 255;
// Bytes that keep arriving while a burst is read end it here, so a flood never gathers.
constexpr size_t kBurstLimit = 256;
// An escape sequence still open after the clock has shown this many new seconds without a byte
// from the line (one to two seconds) was a lone ESC. A terminal sends a key's sequence in one
// go, so a split one is never cut short, and the caller's next key counts again.
constexpr int32_t kEscapePause = 2;

// Ends the session through TIMEUP once the elapsed time sorts after the allowance, and keeps
// the status bar's clock current. Gives the time of day it read.
std::string guard_time(Door& door) {
    std::string now = door.sys.clock.time_of_day();
    std::string elapsed;
    dates::ELAPSED(door.SESSION.STARTTIME, now, elapsed);
    if (elapsed > door.SESSION.TIMEALLOWED) {
        TIMEUP(door);
    }
    STATUSBAR(door.SESSION, door.local, elapsed);
    return now;
}

// What one pass of the wait brought: one key from the keyboard, or a burst from the line.
struct Input {
    bool from_keyboard = false;
    std::string bytes;
};

// Waits for the next input; the keyboard goes first, and a burst is what the line has buffered,
// at most kBurstLimit bytes. A sequence the caller left open over a pause is abandoned here.
// After the idle warning the line typed so far is shown again below it, so that the caller
// goes on with it, and erases what is on the screen.
Input next_input(Door& door, CallerKeys& keys, int32_t& last_burst, std::string_view typed) {
    platform::Line& line = door.sys.line;
    IdleGuard idle(door);
    for (;;) {
        if (door.sys.waiter.termination_requested()) {
            end_on_request(door);
        }
        LocalKey local = next_local_key(door);
        if (!local.key.empty()) {
            return {true, std::move(local.key)};
        }
        if (local.chatted) {
            idle.restart();  // the caller was not idle while chatting
        }
        const int32_t now = support::HMS2SECS(guard_time(door));
        if (idle.check()) {
            line_send(door.caller, door.sys.line, typed);
            window_write(door.local, typed);
        }
        const int waiting = line.data_waiting();
        end_if_carrier_lost(door);
        if (waiting != 0) {
            std::string burst(kBurstLimit, '\0');
            burst.resize(line.receive(burst.data(), burst.size()));
            end_if_carrier_lost(door);
            if (!burst.empty() && !door.caller.keys_off) {
                last_burst = now;
                return {false, std::move(burst)};
            }
        }
        if (keys.in_sequence() && dates::seconds_between(last_burst, now) >= kEscapePause) {
            keys.abandon();
        }
        flush_line(door.caller, door.sys.line);
        refresh_local(door.local, door.sys.console);
        door.sys.waiter.wait_for_input();
    }
}

// The line of one call and the echo not yet shown. Everything in the line is shown once the
// echo is out, so its length is also the count of characters a backspace may erase.
struct Typing {
    std::string text;
    std::string echo;
};

enum class Step { kGoOn, kEnded, kWrapped };

// What one key does to the line: erase, word wrap, Enter, a character. On kEnded and kWrapped
// `result` holds the line.
Step apply_key(Session& s, Typing& typing, Key key, std::string& result, size_t width) {
    if (key.kind == Key::Kind::kNone) {
        return Step::kGoOn;  // a dropped byte or key does nothing, not even wrap
    }
    std::string& text = typing.text;
    if (key.kind == Key::Kind::kErase && !text.empty()) {
        typing.echo += kErase;
        text.pop_back();
    }
    if (s.WRAPMODE == -1 && text.size() > kWrapColumn) {
        const std::string::size_type blank = text.find_last_of(' ', kWrapColumn - 1);
        if (blank != std::string::npos) {
            // The cut-off word starts the next line, typed again together with the key that
            // pushed this one over (an erase has done its work already); the word and the
            // blank before it are erased here, the key was never shown.
            s.WRAPCARRY = text.substr(blank + 1);
            if (key.kind == Key::Kind::kChar) {
                s.WRAPCARRY += key.c;
            } else if (key.kind == Key::Kind::kEnter) {
                s.WRAPCARRY += '\r';
            }
            for (std::string::size_type i = blank; i < text.size(); ++i) {
                typing.echo += kErase;
            }
            result = text.substr(0, blank);
            return Step::kWrapped;
        }
    }
    if (key.kind == Key::Kind::kEnter) {
        result = text;
        return Step::kEnded;
    }
    if (key.kind == Key::Kind::kChar && text.size() < width) {
        typing.echo += key.c;
        text += key.c;
    }
    return Step::kGoOn;
}

// Types the bytes of the line one key at a time; true once the line is complete. What follows
// the key that wrapped goes along to the next line. What follows Enter goes along too while
// lines of a text are taken (word wrap on), so a pasted text fills line after line; at any other
// prompt it is dropped, as the next input drops everything typed ahead.
bool type_bytes(Session& s, Typing& typing, CallerKeys& keys, std::string_view bytes,
                std::string& result, size_t width) {
    const bool protocol = is_protocol_read(bytes);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const Key key = keys.take(static_cast<unsigned char>(bytes[i]));
        if (protocol) {
            continue;  // the bytes still move the keys' state: a frame may go on in the next read
        }
        const Step step = apply_key(s, typing, key, result, width);
        if (step == Step::kWrapped || (step == Step::kEnded && s.WRAPMODE == -1)) {
            s.WRAPCARRY.append(bytes.substr(i + 1));
        }
        if (step != Step::kGoOn) {
            return true;
        }
    }
    return false;
}

// The echo goes to the caller first (unless the caller's terminal shows the typing itself),
// then to window 1.
void show_echo(Screens to, Typing& typing) {
    if (typing.echo.empty()) {
        return;
    }
    const std::string echo = std::exchange(typing.echo, {});
    if (!to.line.caller_echoes()) {
        line_send(to.caller, to.line, echo);
    }
    window_write(to.local, echo);
}

void read_line(Door& door, CallerKeys& keys, std::string& result, size_t width) {
    Session& s = door.SESSION;
    Typing typing;
    // Lines of a text are typed on: what the caller typed or pasted ahead is the next line.
    const bool typed_ahead_counts = s.WRAPMODE == -1;
    if (!typed_ahead_counts) {
        door.sys.line.flush();
    }
    if (!s.WRAPCARRY.empty()) {
        const std::string carried = std::exchange(s.WRAPCARRY, {});
        const bool complete = type_bytes(s, typing, keys, carried, result, width);
        if (!typed_ahead_counts) {
            // The rest of a sequence the carried bytes began was typed ahead, and went with
            // the flush.
            keys.abandon();
        }
        show_echo(door, typing);
        if (complete) {
            return;
        }
    }
    // A sequence the carried bytes left open waits for its rest as one from the line would.
    int32_t last_burst = second_of_day(door.sys.clock);
    for (;;) {
        const Input input = next_input(door, keys, last_burst, typing.text);
        const bool complete =
            input.from_keyboard
                ? apply_key(s, typing, local_key(input.bytes), result, width) != Step::kGoOn
                : type_bytes(s, typing, keys, input.bytes, result, width);
        show_echo(door, typing);
        if (complete) {
            return;
        }
    }
}

}  // namespace

void TINPUT(Door& door, std::string& result) {
    TINPUT(door, result, kLineLimit);
}

void TINPUT(Door& door, std::string& result, size_t width) {
    CallerKeys keys(door.caller.caller_after_cr);
    read_line(door, keys, result, width < kLineLimit ? width : kLineLimit);
    door.caller.caller_after_cr = keys.after_cr();
}

}  // namespace parcelon
