#include "app/settings_text.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "context/setting_table.h"
#include "support/shown_text.h"

namespace parcelon {

namespace {

constexpr size_t kWidth = 79;
constexpr size_t kTextColumn = 20;
// Stands for a blank that no line may break at, such as the one after "Default:".
constexpr char kFixedBlank = '\x1f';

// `text` as lines from column kTextColumn, broken at blanks (not at kFixedBlank); the first
// line goes after `lead` when it leaves room, else on a line of its own.
std::string hanging(const std::string& lead, std::string_view text) {
    std::string out = lead;
    if (lead.size() + 2 > kTextColumn) {
        out += "\n";
        out.append(kTextColumn, ' ');
    } else {
        out.append(kTextColumn - lead.size(), ' ');
    }
    size_t column = kTextColumn;
    bool first = true;
    while (!text.empty()) {
        const size_t blank = text.find(' ');
        const std::string_view word = text.substr(0, blank);
        text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
        if (!first && column + 1 + word.size() > kWidth) {
            out += "\n";
            out.append(kTextColumn, ' ');
            column = kTextColumn;
            first = true;
        }
        if (!first) {
            out += ' ';
            ++column;
        }
        std::string shown(word);
        std::replace(shown.begin(), shown.end(), kFixedBlank, ' ');
        out += shown;
        column += word.size();
        first = false;
    }
    return out + "\n";
}

}  // namespace

std::string settings_help() {
    std::string out =
        "Settings (environment variables, or lines NAME=value in PARCELON.CFG in the\n"
        "door's directory; the environment wins; parcelon --settings lists them):\n";
    const Settings defaults;
    for (const SettingRow& row : setting_rows()) {
        const std::string value = row.show(defaults);
        out += hanging("  " + std::string(row.name), std::string(row.description) +
                                                         ". Default:" + kFixedBlank +
                                                         (value.empty() ? "none" : value) + ".");
    }
    return out;
}

std::string settings_listing(const SettingsRead& read) {
    constexpr size_t kLongestValueColumn = 30;
    const std::vector<SettingRow>& rows = setting_rows();
    size_t name_width = 0;
    size_t value_width = 0;
    std::vector<std::string> values;
    for (const SettingRow& row : rows) {
        // A setting that is not set (an empty text, such as no upload check) still shows a value.
        const std::string value = row.show(read.settings);
        values.push_back(value.empty() ? "(none)" : support::shown_text(value));
        name_width = std::max(name_width, row.name.size());
        value_width = std::max(value_width, std::min(values.back().size(), kLongestValueColumn));
    }
    std::string out;
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string line(rows[i].name);
        line.append(name_width + 2 - line.size(), ' ');
        line += values[i];
        line.append(values[i].size() < value_width ? value_width - values[i].size() : 0, ' ');
        out += line + "  " + describe_origin(read.origins.at(i)) + "\n";
    }
    for (const RefusedSetting& refused : read.refused) {
        out += support::shown_text(refused.text) + "\n";
    }
    return out;
}

}  // namespace parcelon
