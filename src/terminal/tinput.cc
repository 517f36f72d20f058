#include "terminal/tinput.h"

#include <algorithm>
#include <string_view>

#include "dates/elapsed.h"
#include "terminal/exits.h"
#include "terminal/idle_guard.h"
#include "terminal/output.h"
#include "terminal/statusbar.h"
#include "terminal/sysop_keys.h"

namespace parcelon {

namespace {

constexpr std::string::size_type kWrapColumn = 65;
constexpr std::string::size_type kLineLimit = 255;
// Bytes that keep arriving while a burst is read end it here, so a flood never gathers.
constexpr std::string::size_type kChunkLimit = 256;
constexpr std::string_view kBackspace = "\x08";
constexpr std::string_view kEnter = "\r";
constexpr std::string_view kErase = "\x08 \x08";

// Ends the session through TIMEUP once the elapsed time sorts after the allowance, and keeps
// the status bar's clock current.
void guard_time(Door& door) {
    std::string elapsed;
    dates::ELAPSED(door.SESSION.STARTTIME, door.sys.clock.time_of_day(), elapsed);
    if (elapsed > door.SESSION.TIMEALLOWED) {
        TIMEUP(door);
    }
    STATUSBAR(door, elapsed);
}

// Waits for the next chunk: one key from the keyboard, which goes first, or the bytes the line
// has buffered, at most kChunkLimit of them.
std::string next_chunk(Door& door) {
    platform::Line& line = door.sys.line;
    IdleGuard idle(door);
    for (;;) {
        if (door.sys.waiter.termination_requested()) {
            end_on_request(door);
        }
        std::string key = local_key(door);
        if (!key.empty()) {
            return key;
        }
        guard_time(door);
        idle.check();
        int waiting = line.data_waiting();
        check_carrier(door);
        if (waiting != 0) {
            break;
        }
        refresh_local(door);
        door.sys.waiter.wait_for_input();
    }
    std::string chunk;
    while (chunk.size() < kChunkLimit) {
        int waiting = line.data_waiting();
        check_carrier(door);
        if (waiting == 0) {
            break;
        }
        int byte = line.read_byte();
        if (byte < 0) {
            break;
        }
        chunk.push_back(static_cast<char>(byte));
        guard_time(door);
    }
    return chunk;
}

// Echo of typed input: to the caller first, then to window 1.
void echo(Door& door, std::string_view text) {
    line_send(door, text);
    window_write(door, text);
}

}  // namespace

void TINPUT(Door& door, std::string& result) {
    Session& s = door.SESSION;
    // Everything in the line has been shown, so its length is also the count of characters a
    // backspace may erase.
    std::string text;
    door.sys.line.flush();
    if (!s.WRAPCARRY.empty()) {
        text = s.WRAPCARRY.substr(0, kLineLimit);
        s.WRAPCARRY.clear();
        echo(door, text);
    }
    for (;;) {
        std::string chunk = next_chunk(door);
        if (chunk == kBackspace && !text.empty()) {
            TPRINT(door, kErase, ";");
            text.pop_back();
        }
        if (s.WRAPMODE == -1 && text.size() > kWrapColumn) {
            std::string::size_type blank = text.find_last_of(' ', kWrapColumn - 1);
            if (blank != std::string::npos) {
                // The line handed back is everything before the blank, however many bytes the
                // chunk that pushed it over holds; the carried word and the blank are erased.
                std::string::size_type carried = text.size() - blank - 1;
                s.WRAPCARRY = text.substr(blank + 1) + chunk;
                result = text.substr(0, blank);
                for (std::string::size_type i = 0; i <= carried; ++i) {
                    TPRINT(door, kErase, ";");
                }
                return;
            }
        }
        if (chunk == kEnter) {
            result = text;
            return;
        }
        if (chunk > std::string_view("\x1f") && chunk < std::string_view("\x7f")) {
            chunk.resize(std::min(chunk.size(), kLineLimit - text.size()));
            echo(door, chunk);
            text += chunk;
        }
    }
}

}  // namespace parcelon
