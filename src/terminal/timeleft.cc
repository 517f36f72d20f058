#include "terminal/timeleft.h"

#include <cmath>
#include <string>
#include <string_view>

#include "dates/elapsed.h"
#include "support/text.h"
#include "terminal/output.h"

namespace parcelon {

namespace {

// Characters 4-5 of a clock text; shorter texts give what there is.
std::string_view minutes_field(std::string_view clock_text) {
    if (clock_text.size() <= 3) {
        return {};
    }
    return clock_text.substr(3, 2);
}

}  // namespace

void TIMELEFT(Door& door) {
    std::string elapsed;
    dates::ELAPSED(door.SESSION.STARTTIME, door.sys.clock.time_of_day(), elapsed);
    std::string_view on_line = minutes_field(elapsed);
    double allowed = support::read_number(minutes_field(door.SESSION.TIMEALLOWED));
    double used = support::read_number(on_line);
    int32_t left = support::round_to_int32(std::fabs(allowed - used));
    TCOLOR(door, 11, 0);
    print(door, std::string(11, ' ') + "You Have Been on " + std::string(on_line) +
                    " Min(s), With " + std::to_string(left) + " Min(s) Remaining.");
}

}  // namespace parcelon
