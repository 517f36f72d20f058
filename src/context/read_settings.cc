/*
 * Builds the settings of a run by laying one source over another: defaults first, then the lines
 * of the settings file, then the environment. A file line is cut into a name and a value, matched
 * to its row of the setting table, and handed to the same step that takes an environment value, so
 * both sources obey the same rules. Whichever value is taken last wins, so the order of the two
 * passes is the precedence. Nothing stops the run: what cannot be used becomes a refusal beside
 * the settings.
 */
#include "context/read_settings.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "context/setting_table.h"
#include "platform/environment.h"
#include "platform/files/files.h"

namespace parcelon {

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// One line of the settings file taken apart, or what is wrong with it.
struct FileLine {
    // True for a blank or comment line, which is skipped without a refusal.
    bool empty = false;
    // Name and value are views into the file's text, so they hold only while that text does.
    std::string_view name;
    std::string_view value;
    std::string problem;
};

// The value after the "=": up to a comment, or the text between double quotes.
bool split_value(std::string_view rest, std::string_view& value) {
    rest = trimmed(rest);
    if (!rest.starts_with('"')) {
        // Without a "#", find gives npos and substr keeps the whole rest. A "#" cuts even with no
        // blank before it: a#b gives a.
        value = trimmed(rest.substr(0, rest.find('#')));
        return true;
    }
    const size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) {
        return false;
    }
    // The closing quote's index less one is the length: in "The Tavern #2" it stands at 14, which
    // gives 13 characters. There is no escape, so the second quote ends the value.
    value = rest.substr(1, close - 1);
    const std::string_view after = trimmed(rest.substr(close + 1));
    return after.empty() || after.starts_with('#');
}

FileLine take_apart(std::string_view line) {
    FileLine taken;
    // Lines are split at the line feed alone, and blank() does not count a carriage return. Left
    // in place, it would end up in plain values and make text after a closing quote.
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    line = trimmed(line);
    if (line.empty() || line.starts_with('#')) {
        taken.empty = true;
        return taken;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || trimmed(line.substr(0, equals)).empty()) {
        taken.problem = "not a setting (NAME=value)";
        return taken;
    }
    // Set before the value is split, so that a refusal over quotes can still name the setting.
    taken.name = trimmed(line.substr(0, equals));
    if (!split_value(line.substr(equals + 1), taken.value)) {
        taken.problem = "a value in double quotes must end with them";
    }
    return taken;
}

class Combiner {
  public:
    // One default origin for each row, so that take() can index by row without a check.
    Combiner() { read_.origins.resize(setting_rows().size()); }

    void take_file(std::string_view text) {
        int number = 0;
        while (!text.empty()) {
            const size_t end = text.find('\n');
            const std::string_view line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            take_file_line(++number, line);
        }
    }

    void take_environment(const std::function<std::string(const std::string&)>& environment) {
        for (const SettingRow& row : setting_rows()) {
            const std::string value = environment(std::string(row.name));
            // An empty value must not reach take(), which would reset what the file had set.
            if (!value.empty()) {
                take(row, value, {SettingOrigin::Kind::kEnvironment, 0});
            }
        }
    }

    SettingsRead result() && { return std::move(read_); }

  private:
    void take_file_line(int number, std::string_view line) {
        const FileLine taken = take_apart(line);
        if (taken.empty) {
            return;
        }
        const std::string from = describe_origin({SettingOrigin::Kind::kFile, number});
        // A malformed line and an unknown name share the refusal below. Neither touches the
        // settings, so a value from an earlier line stands.
        const SettingRow* row = taken.problem.empty() ? find_setting(taken.name) : nullptr;
        if (row == nullptr) {
            const std::string name(taken.name);
            const std::string problem = !taken.problem.empty()
                                            ? name + (name.empty() ? "" : ": ") + taken.problem
                                            : name + " is not a setting of the door";
            read_.refused.push_back(
                {from + ": " + problem + "; the line is ignored.", from, name, {}, {}});
            return;
        }
        take(*row, taken.value, {SettingOrigin::Kind::kFile, number});
    }

    void take(const SettingRow& row, std::string_view value, SettingOrigin origin) {
        // The row's place is worked out from its address, so `row` must be the element of
        // setting_rows() itself, not a copy.
        const size_t index = static_cast<size_t>(&row - setting_rows().data());
        if (value.empty()) {
            row.reset(read_.settings);
            // The value is the default again, but the origin names the line that asked for it.
            read_.origins[index] = origin;
            return;
        }
        if (row.read(value, read_.settings)) {
            read_.origins[index] = origin;
            return;
        }
        // A refused value also drops a good one taken earlier: with 20 in the file and abc in the
        // environment, PARCELON_IDLE_MINUTES becomes 5, not 20.
        row.reset(read_.settings);
        read_.origins[index] = {};
        const std::string used = row.show(read_.settings);
        const std::string from = describe_origin(origin);
        const std::string given = std::string(row.name) + "=" + std::string(value);
        read_.refused.push_back({from + ": " + given + " is not valid (" + row.expects +
                                     "); the default " + used + " is used.",
                                 from, std::string(row.name), std::string(value), used});
    }

    SettingsRead read_;
};

}  // namespace

std::string describe_origin(const SettingOrigin& origin) {
    switch (origin.kind) {
        case SettingOrigin::Kind::kFile:
            return std::string(kSettingsFileName) + " line " + std::to_string(origin.line);
        case SettingOrigin::Kind::kEnvironment:
            return "environment";
        case SettingOrigin::Kind::kDefault:
            break;
    }
    return "default";
}

SettingsRead combine_settings(std::optional<std::string_view> file_text,
                              const std::function<std::string(const std::string&)>& environment) {
    Combiner combiner;
    if (file_text) {
        combiner.take_file(*file_text);
    }
    combiner.take_environment(environment);
    return std::move(combiner).result();
}

SettingsRead read_settings(const platform::DirectoryNames* listing) {
    std::string text;
    std::string problem;
    platform::BinaryFile file;
    int error = listing != nullptr
                    ? file.open_read(platform::exact_name(listing->find(kSettingsFileName)))
                    : file.open_read(kSettingsFileName);
    // Fixed from the open alone, before `error` is used again. A missing file is no problem;
    // another error, here or in the steps below, is reported.
    const bool present = error != ENOENT;
    if (error == 0) {
        int64_t size = 0;
        error = file.size(size);
        // Exactly 65536 bytes still pass; one more is refused before anything is read.
        if (error == 0 && static_cast<uint64_t>(size) > kSettingsFileLimit) {
            problem = "it is larger than " + std::to_string(kSettingsFileLimit / 1024) + " KB";
        } else if (error == 0) {
            error = file.read_at(1, static_cast<size_t>(size), text);
        }
    }
    if (present && error != 0) {
        problem = std::strerror(error);
    }
    // After a problem the file counts as absent, so text from a failed read is not parsed.
    SettingsRead read = combine_settings(
        present && problem.empty() ? std::optional<std::string_view>(text) : std::nullopt,
        [](const std::string& name) { return platform::environment_value(name); });
    if (!problem.empty()) {
        // Put in front, so that the file's own refusal comes before those of the environment.
        read.refused.insert(read.refused.begin(),
                            {"Cannot read " + std::string(kSettingsFileName) + ": " + problem +
                                 "; its settings are not used.",
                             kSettingsFileName, {}, {}, {}});
    }
    return read;
}

}  // namespace parcelon
