/*
 * Builds the settings by laying environment values over the defaults of ParcelSettings, each
 * number held to a given range.
 */
#include "support/parcel_settings.h"

#include <string_view>

#include "platform/environment.h"

namespace parcelon::support {

namespace {

// Digits only, at most `largest`; anything else leaves `field` as it was.
template <typename Number>
void read_whole(const char* name, Number& field, int64_t smallest, int64_t largest) {
    const std::string value = platform::environment_value(name);
    // Eighteen digits fit in 64 bits, so stoll cannot throw on what passes.
    if (value.empty() || value.size() > 18 ||
        value.find_first_not_of("0123456789") != std::string::npos) {
        return;
    }
    const int64_t number = std::stoll(value);
    // A number out of range is dropped, not clamped: PARCELON_MAX_ADDRESSEES=12 leaves the default
    // 5. The range must itself fit the field's type, or the cast would change the value.
    if (number >= smallest && number <= largest) {
        field = static_cast<Number>(number);
    }
}

}  // namespace

ParcelSettings parcel_settings() {
    ParcelSettings s;
    read_whole("PARCELON_NOTICE_DAYS", s.notice_days, 0, 36500);
    read_whole("PARCELON_MAX_ADDRESSEES", s.max_addressees, 1, 9);
    read_whole("PARCELON_MAX_UPLOAD_KB", s.max_upload_kb, 0, INT64_C(1) << 40);
    read_whole("PARCELON_QUOTA_KB", s.quota_kb, 0, INT64_C(1) << 40);
    read_whole("PARCELON_MIN_FREE_KB", s.min_free_kb, 0, INT64_C(1) << 40);
    s.upload_check = platform::environment_value("PARCELON_UPLOAD_CHECK");
    return s;
}

}  // namespace parcelon::support
