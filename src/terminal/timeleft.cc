/*
 * Works out a session's minutes used and left from its start time, allowance and the clock. Minute
 * counts here start from the text time_on_line gives and drop its seconds, so minutes_left and
 * TIMELEFT follow one rule.
 */
#include "terminal/timeleft.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "dates/elapsed.h"
#include "support/hms2secs.h"
#include "support/text.h"
#include "terminal/output.h"

namespace parcelon {

namespace {

// The whole minutes of a clock text hh:mm:ss; a field that holds no number counts as 0.
long whole_minutes(std::string_view clock_text) {
    // Hours stand at position 0 and minutes at 3; seconds are not read, so 01:15:59 gives 75. The
    // size check keeps substr from throwing on a short text.
    auto field = [&](size_t at) {
        return at < clock_text.size()
                   ? static_cast<long>(support::read_number(clock_text.substr(at, 2)))
                   : 0L;
    };
    return field(0) * 60 + field(3);
}

long left_of(const Session& session, long used) {
    return std::max(0L, whole_minutes(session.TIMEALLOWED) - used);
}

}  // namespace

int32_t second_of_day(platform::Clock& clock) {
    return support::HMS2SECS(clock.time_of_day());
}

std::string time_on_line(const Session& session, platform::Clock& clock) {
    std::string elapsed;
    dates::ELAPSED(session.STARTTIME, clock.time_of_day(), elapsed);
    return elapsed;
}

long minutes_left(const Session& session, platform::Clock& clock) {
    return left_of(session, whole_minutes(time_on_line(session, clock)));
}

void TIMELEFT(Screens to, const Session& session, platform::Clock& clock) {
    // One clock reading serves both figures; calling minutes_left here would read it again, and a
    // minute turning in between would spoil the sum.
    const long used = whole_minutes(time_on_line(session, clock));
    const long left = left_of(session, used);
    std::string on_line = std::to_string(used);
    if (on_line.size() < 2) {
        on_line.insert(0, 1, '0');
    }
    TCOLOR(to, 11, 0);
    print(to, std::string(11, ' ') + "You Have Been on " + on_line + " Min(s), With " +
                  std::to_string(left) + " Min(s) Remaining.");
}

}  // namespace parcelon
