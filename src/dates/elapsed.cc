#include "dates/elapsed.h"

#include "support/hms2secs.h"
#include "support/secs2hms.h"

namespace parcelon::dates {

void ELAPSED(std::string_view start, std::string_view now, std::string& result) {
    // A session that runs past midnight has `now` earlier than `start`; counting modulo one day
    // gives the time actually spent and keeps the result a two-digit hh:mm:ss text, which the
    // callers compare with the time allowance as plain text.
    constexpr int32_t kDay = 24 * 3600;
    int32_t difference = support::HMS2SECS(now) - support::HMS2SECS(start);
    difference = (difference % kDay + kDay) % kDay;
    result = support::SECS2HMS(difference);
}

}  // namespace parcelon::dates
