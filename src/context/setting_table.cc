/*
 * Builds the table through which settings are read, shown and reset without the caller knowing
 * their types. Each row is made by a helper for its kind of value, which fills in the rule's
 * wording and three functions bound to one field of Settings. Those functions keep no settings of
 * their own: they work on the object passed to them. The table is built once, at the first
 * request, and stays unchanged, so pointers to its rows remain good.
 */
#include "context/setting_table.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "support/text.h"

namespace parcelon {

namespace {

// The lengths are compared first, which keeps b[i] in range and stops a mere beginning of a name
// from matching.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (support::upper_letter(a[i]) != support::upper_letter(b[i])) {
            return false;
        }
    }
    return true;
}

// Any text at all.
void any_text(SettingRow& row, std::string Settings::*field) {
    row.expects = "any text";
    // The member pointer is captured by value, because the row outlives this call. The text is
    // copied, so the field does not depend on the caller's buffer.
    row.read = [field](std::string_view value, Settings& s) {
        s.*field = std::string(value);
        return true;
    };
    row.show = [field](const Settings& s) { return s.*field; };
    // A fresh Settings supplies the default, so the initializer in settings.h is the one place
    // that holds it.
    row.reset = [field](Settings& s) { s.*field = Settings{}.*field; };
}

// What a number beyond the largest one allowed gives.
enum class Beyond { kRefused, kLargest };

// Digits only (no sign, no blanks), from `smallest` to `largest`.
template <typename Number>
void whole_number(SettingRow& row, Number Settings::*field, int64_t smallest, int64_t largest,
                  Beyond beyond) {
    row.expects =
        "a whole number from " + std::to_string(smallest) + " to " + std::to_string(largest);
    row.read = [field, smallest, largest, beyond](std::string_view value, Settings& s) {
        // An empty value would pass this test and count as 0; Combiner::take keeps empty values
        // away from here.
        if (value.find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
        int64_t number = 0;
        bool over = false;
        for (char c : value) {
            const int digit = c - '0';
            // Asks whether number * 10 + digit would exceed `largest` without computing it. With
            // 1440 as the largest, 1441 stops at its last digit: 144 is more than (1440 - 1) / 10
            // = 143; 1440 passes, as 144 is not more than 144. The first test is for a digit above
            // `largest`, where the negative quotient would round to 0 and let a leading digit
            // through.
            if (digit > largest || number > (largest - digit) / 10) {
                over = true;  // and no more digits are read, so nothing overflows
                break;
            }
            number = number * 10 + digit;
        }
        if (over && beyond == Beyond::kRefused) {
            return false;
        }
        // Too small is refused whatever `beyond` says. After an overrun `number` holds only the
        // first digits, so it is not compared.
        if (!over && number < smallest) {
            return false;
        }
        // With kLargest an overrun is cut down: 100000 stall seconds become 86400. `largest` must
        // fit the field's type, or this cast would change it.
        s.*field = static_cast<Number>(over ? largest : number);
        return true;
    };
    row.show = [field](const Settings& s) { return std::to_string(s.*field); };
    row.reset = [field](Settings& s) { s.*field = Settings{}.*field; };
}

// One of a few words, in any letter case; the first word given for a choice is how it shows.
template <typename Choice>
void one_of(SettingRow& row, Choice Settings::*field,
            std::initializer_list<std::pair<std::string_view, Choice>> words) {
    // The array behind an initializer_list ends with the call, so the pairs are copied for the
    // functions below to keep. The words remain views and must outlive the table, as string
    // literals do.
    std::vector<std::pair<std::string_view, Choice>> list(words);
    // The refusal names each choice once, by the word that shows it.
    std::vector<std::string_view> shown;
    for (size_t i = 0; i < list.size(); ++i) {
        bool first = true;
        for (size_t j = 0; j < i; ++j) {
            // A word is left out when an earlier one stands for the same choice: utf-8 comes after
            // utf8, so the charset rule reads "auto, cp437 or utf8".
            first = first && list[j].second != list[i].second;
        }
        if (first) {
            shown.push_back(list[i].first);
        }
    }
    row.expects.clear();
    for (size_t i = 0; i < shown.size(); ++i) {
        // The last of several words gets " or ", the ones between get a comma: two words give "yes
        // or no".
        row.expects += i == 0 ? "" : i + 1 == shown.size() ? " or " : ", ";
        row.expects += shown[i];
    }
    row.read = [field, list](std::string_view value, Settings& s) {
        for (const auto& [word, choice] : list) {
            if (same_ignoring_case(value, word)) {
                s.*field = choice;
                return true;
            }
        }
        return false;
    };
    row.show = [field, list](const Settings& s) {
        for (const auto& [word, choice] : list) {
            // The first match wins, so a value given as utf-8 is shown as utf8.
            if (s.*field == choice) {
                return std::string(word);
            }
        }
        // Reached only if a choice has no word in the list, so a new enum value needs a word in
        // its row.
        return std::string();
    };
    row.reset = [field](Settings& s) { s.*field = Settings{}.*field; };
}

// The device of port `port` (1-4): any text; whether it names a line is known when the line
// is opened, which says what is wrong with it.
void port_device(SettingRow& row, int port) {
    // Ports count from 1 and the array from 0. `port` must be 1 to 4, since port_devices has four
    // entries and the index is not checked.
    const size_t index = static_cast<size_t>(port - 1);
    row.expects = "any text";
    row.read = [index](std::string_view value, Settings& s) {
        s.port_devices[index] = std::string(value);
        return true;
    };
    row.show = [index](const Settings& s) { return s.port_devices[index]; };
    row.reset = [index](Settings& s) { s.port_devices[index] = Settings{}.port_devices[index]; };
}

// A day in minutes, 1440; the next line has it in seconds, 86400.
constexpr int kDay = 24 * 60;
constexpr int kDaySeconds = kDay * 60;

// In bytes this is 2^50, which an int64_t still holds. It does not fit a 32-bit int, so the fields
// that use it are int64_t.
constexpr int64_t kLargestKb = INT64_C(1) << 40;

// The settings of parcels: addressees, notices, the limits of an upload and its check.
template <typename Row>
void parcel_rows(const Row& row) {
    whole_number(row("PARCELON_MAX_ADDRESSEES",
                     "names the upload form's To may hold, separated by commas"),
                 &Settings::max_addressees, 1, 9, Beyond::kRefused);
    // A larger number of days counts as 36500 instead of being refused, unlike the other numbers
    // here.
    whole_number(row("PARCELON_NOTICE_DAYS",
                     "UPDATE drops the senders' notices (collected, killed) older than this"),
                 &Settings::notice_days, 0, 36500, Beyond::kLargest);
    whole_number(row("PARCELON_MAX_UPLOAD_KB", "the largest file an upload may bring; 0: no limit"),
                 &Settings::max_upload_kb, 0, kLargestKb, Beyond::kRefused);
    whole_number(row("PARCELON_QUOTA_KB",
                     "what one sender may have waiting, in KB; 0: no quota"),
                 &Settings::quota_kb, 0, kLargestKb, Beyond::kRefused);
    whole_number(row("PARCELON_MIN_FREE_KB",
                     "free space an upload needs on the door's disk, in KB; 0: no check"),
                 &Settings::min_free_kb, 0, kLargestKb, Beyond::kRefused);
    // Taken as any text, so a path that names no program is not noticed while the settings are
    // read.
    any_text(row("PARCELON_UPLOAD_CHECK",
                 "a program run on each arrived file, its path as its one argument; any exit "
                 "code but 0 refuses the file"),
             &Settings::upload_check);
}

std::vector<SettingRow> make_rows() {
    std::vector<SettingRow> rows;
    // The reference returned is good only until the next row is added, as push_back may move the
    // rows. Each helper therefore fills its row completely before `row` is called again. Until
    // then the row's three functions are empty and must not be called.
    auto row = [&rows](std::string_view name, std::string_view description) -> SettingRow& {
        rows.push_back(SettingRow{name, description, {}, {}, {}, {}});
        return rows.back();
    };
    port_device(row("PARCELON_COM1",
                    "the caller's line for port 1 of the drop file: a terminal device, "
                    "\"stdio\" for the door's standard input and output, \"telnet:FD\" for a "
                    "telnet connection on the inherited socket FD, \"socket:FD\" for a plain "
                    "socket (bytes as they are), or \"tcp:HOST:PORT\" for a port the board "
                    "listens on, which the door connects to (answer within 5 s)"),
                1);
    port_device(row("PARCELON_COM2", "the same for port 2"), 2);
    port_device(row("PARCELON_COM3", "the same for port 3"), 3);
    port_device(row("PARCELON_COM4", "the same for port 4"), 4);
    one_of(row("PARCELON_SOCKET", "what a DOOR32.SYS socket carries: plain (the board speaks "
                                  "telnet with the caller) or telnet"),
           &Settings::socket,
           {{"plain", SocketSetting::kPlain}, {"telnet", SocketSetting::kTelnet}});
    any_text(row("PARCELON_BOARD", "the board's name, shown as the caller leaves"),
             &Settings::board_name);
    whole_number(row("PARCELON_STALL_SECONDS",
                     "a transfer that moves no byte for this long is stopped (0: never), and a "
                     "caller who takes no output for this long is gone; more than a day is a "
                     "day"),
                 &Settings::stall_seconds, 0, kDaySeconds, Beyond::kLargest);
    whole_number(row("PARCELON_TRANSFER_GRACE_MINUTES",
                     "a transfer still running this many minutes after the caller's time is up "
                     "is stopped, and the session ends as a time-up"),
                 &Settings::transfer_grace_minutes, 0, kDay, Beyond::kRefused);
    one_of(row("PARCELON_SHARE_CPU",
               "yes runs the door and the protocol program of an X- or Ymodem transfer on one "
               "CPU, which their back and forth makes faster on most machines (they move apart "
               "when another program keeps that CPU busy); no leaves them to the scheduler"),
           &Settings::share_cpu, {{"yes", true}, {"no", false}});
    one_of(row("PARCELON_CHARSET", "the caller's character set: cp437, utf8, or auto to find "
                                   "out for each caller"),
           &Settings::charset_setting,
           {{"auto", CharsetSetting::kAuto},
            {"cp437", CharsetSetting::kCp437},
            {"utf8", CharsetSetting::kUtf8},
            {"utf-8", CharsetSetting::kUtf8}});
    any_text(row("PARCELON_LOG", "the log: a path, \"-\" for standard error, or \"off\""),
             &Settings::log);
    whole_number(row("PARCELON_IDLE_MINUTES", "a caller who types nothing at a prompt for "
                                              "this long is logged off; 0: never"),
                 &Settings::idle_minutes, 0, kDay, Beyond::kRefused);
    parcel_rows(row);
    return rows;
}

}  // namespace

const std::vector<SettingRow>& setting_rows() {
    // Built on the first call and shared from then on. Callers keep pointers to rows and compute a
    // row's index from its address, so the vector must not change.
    static const std::vector<SettingRow> rows = make_rows();
    return rows;
}

// The pointer leads into the shared table, not to a copy, which is what lets Combiner::take find
// the row's index.
const SettingRow* find_setting(std::string_view name) {
    for (const SettingRow& row : setting_rows()) {
        if (same_ignoring_case(row.name, name)) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace parcelon
