#include "dates/elapsed.h"

#include "support/hms2secs.h"
#include "support/secs2hms.h"

namespace parcelon::dates {

int32_t seconds_between(int32_t since, int32_t now) {
    return ((now - since) % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
}

void ELAPSED(std::string_view start, std::string_view now, std::string& result) {
    // A session that runs past midnight has `now` earlier than `start`; counting modulo one day
    // gives the time actually spent and keeps the result a two-digit hh:mm:ss text, which the
    // callers compare with the time allowance as plain text.
    result = support::SECS2HMS(seconds_between(support::HMS2SECS(start), support::HMS2SECS(now)));
}

}  // namespace parcelon::dates
