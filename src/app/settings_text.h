// The door's settings as the sysop reads them: in --help, and listed by --settings with the
// value each has and where it came from.
#pragma once

#include <string>

#include "context/read_settings.h"

namespace parcelon {

// The settings section of --help: every setting, what it does and its default, within 79
// columns.
std::string settings_help();

// One line per setting: its name, its value and where the value came from ("default",
// "PARCELON.CFG line 3", "environment"); then each refusal on a line of its own.
std::string settings_listing(const SettingsRead& read);

}  // namespace parcelon
