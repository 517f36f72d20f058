// The settings of a run, read once at start-up: each setting's environment variable, else its
// line in PARCELON.CFG in the door's directory, else its default.
//
// PARCELON.CFG holds lines NAME=value, with blanks allowed around the "="; NAME is a setting's
// name in any letter case. A "#" starts a comment that runs to the end of the line, unless it
// stands in a value written in double quotes ("The Tavern #2"), which also keeps blanks at the
// value's ends. Blank lines and DOS line ends are fine. A later line for the same setting wins
// over an earlier one. An empty value in the file gives the default; an environment variable
// that is set but empty counts as unset.
//
// A value that breaks its setting's rule is refused: the setting gets its default and the
// refusal is one line that says where the value came from. A line of the file that is no
// setting is ignored, with a line that says which one.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/settings.h"
#include "platform/files/files.h"

namespace parcelon {

inline constexpr const char* kSettingsFileName = "PARCELON.CFG";
// A settings file longer than this is not read: no sysop writes one, a wrong file might be.
inline constexpr size_t kSettingsFileLimit = 64 * 1024;

struct SettingOrigin {
    enum class Kind { kDefault, kFile, kEnvironment };
    Kind kind = Kind::kDefault;
    int line = 0;  // of the settings file, for kFile
};

// "default", "PARCELON.CFG line 3" or "environment".
std::string describe_origin(const SettingOrigin& origin);

// A value or a line of the file that was not taken.
struct RefusedSetting {
    std::string text;   // the line for the sysop, e.g. "environment: PARCELON_CHARSET=latin1 is
                        // not valid (auto, cp437 or utf8); the default auto is used."
    std::string from;   // "PARCELON.CFG line 3", "environment" or "PARCELON.CFG"
    std::string name;   // the setting, when the line names one
    std::string value;  // the refused value
    std::string used;   // the value used instead; empty when the line was ignored
};

struct SettingsRead {
    Settings settings;
    std::vector<SettingOrigin> origins;  // one for each row of setting_rows(), in its order
    std::vector<RefusedSetting> refused;
};

// The settings from the settings file's text (nothing: there is no file) and the environment
// (the value of a variable, empty when it is unset).
SettingsRead combine_settings(std::optional<std::string_view> file_text,
                              const std::function<std::string(const std::string&)>& environment);

// The settings from the door's environment and PARCELON.CFG in the current directory (found in
// any letter case). A file that is there but cannot be read is a refusal of its own, and the
// environment and the defaults hold. `listing`, when given, is a read of the directory that
// holds every spelling of the file's name, so that it is looked for there rather than in a
// read of its own.
SettingsRead read_settings(const platform::DirectoryNames* listing = nullptr);

}  // namespace parcelon
