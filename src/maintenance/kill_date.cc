#include "maintenance/kill_date.h"

#include <charconv>

#include "maintenance/julian.h"

namespace parcelon::maintenance {

namespace {

// The Julian day number of a date text as a number.
int64_t day_number(std::string_view date) {
    const std::string text = JULIAN(date);
    int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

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
                                    : numbers_.emplace(last_text_, day_number(date)).first->second;
    return last_;
}

bool stays(platform::Clock& clock, DayNumbers& days, std::string_view status,
           std::string_view killdate) {
    if (status != "+" && status != "*") {
        return false;
    }
    return days.today(clock) < days.of(killdate);
}

}  // namespace parcelon::maintenance
