// The door's settings, one row each: the name (as an environment variable and in
// PARCELON.CFG), the rule a value must keep, how the value is shown, and the line --help gives.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "context/settings.h"

namespace parcelon {

struct SettingRow {
    std::string_view name;
    // What the setting does, for --help; the default is added from Settings.
    std::string_view description;
    // What a valid value is, for the line that refuses one: "a whole number from 0 to 1440".
    std::string expects;
    // Takes a value (never empty: an empty value is the default) into its field. False for a
    // value that breaks the rule, leaving the field as it was.
    std::function<bool(std::string_view value, Settings& settings)> read;
    // The field's value as a setting's text.
    std::function<std::string(const Settings& settings)> show;
    // Gives the field its default.
    std::function<void(Settings& settings)> reset;
};

// Every setting, in the order --help and --settings list them.
const std::vector<SettingRow>& setting_rows();

// The row of the setting `name`, in any letter case; nullptr when there is none.
const SettingRow* find_setting(std::string_view name);

}  // namespace parcelon
