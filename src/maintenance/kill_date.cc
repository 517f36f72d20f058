/*
 * Decides by day number whether a message stays, converting each date text once into a map, with a
 * one-entry shortcut for repeats.
 */
#include "maintenance/kill_date.h"

#include "maintenance/julian.h"

namespace parcelon::maintenance {

// Both remembered texts start empty, so both numbers must be the empty text's; today_ is declared
// first and can seed last_.
DayNumbers::DayNumbers() : today_(julian_day("")), last_(today_) {}

int64_t DayNumbers::today(platform::Clock& clock) {
    const std::string date = clock.date();
    if (date != today_text_) {
        today_text_ = date;
        today_ = of(date);
    }
    return today_;
}

int64_t DayNumbers::of(std::string_view date) {
    if (date == last_text_) {
        return last_;
    }
    last_text_ = date;
    const auto known = numbers_.find(last_text_);
    last_ = known != numbers_.end() ? known->second
                                    : numbers_.emplace(last_text_, julian_day(date)).first->second;
    return last_;
}

bool stays(platform::Clock& clock, DayNumbers& days, std::string_view status,
           std::string_view killdate) {
    if (status != "+" && status != "*") {
        return false;
    }
    // An empty kill date counts as day 1721028, long past, so its message goes.
    return days.today(clock) < days.of(killdate);
}

}  // namespace parcelon::maintenance
