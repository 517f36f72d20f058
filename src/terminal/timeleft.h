// The line that tells the caller how long they have been on and how long they have left.
#pragma once

#include <cstdint>
#include <string>

#include "context/door.h"
#include "terminal/output.h"

namespace parcelon {

// Whole minutes on line (at least two digits) and whole minutes left of TIMEALLOWED, hours
// included: 75 minutes allowed and 5:23 on line read "05 Min(s), With 70 Min(s) Remaining.".
// Time left never reads below 0.
void TIMELEFT(Screens to, const Session& session, platform::Clock& clock);

// The clock's time of day in seconds (HMS2SECS of its text).
int32_t second_of_day(platform::Clock& clock);

// The time on line now, hh:mm:ss: from the session's STARTTIME to the clock (ELAPSED).
std::string time_on_line(const Session& session, platform::Clock& clock);

// The minutes left as every screen gives them: whole minutes of TIMEALLOWED less the whole
// minutes on line (so that on line and left add up to the allowance), never below 0.
long minutes_left(const Session& session, platform::Clock& clock);

}  // namespace parcelon
