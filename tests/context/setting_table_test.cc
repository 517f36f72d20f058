#include "context/setting_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace parcelon {
namespace {

// Each rule on the values a sysop may write: what it takes, what it makes of it, and what it
// refuses (the field then keeps what it had).
TEST(SettingRules, ValuesTakenAndRefused) {
    struct Case {
        const char* name;
        const char* value;
        const char* shown;  // nullptr: refused
    } cases[] = {
        {"PARCELON_IDLE_MINUTES", "0", "0"},
        {"PARCELON_IDLE_MINUTES", "10", "10"},
        {"PARCELON_IDLE_MINUTES", "007", "7"},
        {"PARCELON_IDLE_MINUTES", "1440", "1440"},
        {"PARCELON_IDLE_MINUTES", "1441", nullptr},
        {"PARCELON_IDLE_MINUTES", "99999999999999999999", nullptr},
        {"PARCELON_IDLE_MINUTES", "abc", nullptr},
        {"PARCELON_IDLE_MINUTES", "-1", nullptr},
        {"PARCELON_IDLE_MINUTES", "+5", nullptr},
        {"PARCELON_IDLE_MINUTES", " 5", nullptr},
        {"PARCELON_IDLE_MINUTES", "5m", nullptr},
        {"PARCELON_STALL_SECONDS", "0", "0"},
        {"PARCELON_STALL_SECONDS", "2", "2"},
        {"PARCELON_STALL_SECONDS", "86400", "86400"},
        // More than a day is a day, however many digits it has.
        {"PARCELON_STALL_SECONDS", "86401", "86400"},
        {"PARCELON_STALL_SECONDS", "99999999999999999999", "86400"},
        {"PARCELON_STALL_SECONDS", "999999999999999999999999999999", "86400"},
        {"PARCELON_STALL_SECONDS", "5s", nullptr},
        {"PARCELON_STALL_SECONDS", "-5", nullptr},
        {"PARCELON_CHARSET", "auto", "auto"},
        {"PARCELON_CHARSET", "AUTO", "auto"},
        {"PARCELON_CHARSET", "cp437", "cp437"},
        {"PARCELON_CHARSET", "CP437", "cp437"},
        {"PARCELON_CHARSET", "utf8", "utf8"},
        {"PARCELON_CHARSET", "UTF-8", "utf8"},
        {"PARCELON_CHARSET", "latin1", nullptr},
        {"PARCELON_CHARSET", "utf", nullptr},
        {"PARCELON_CHARSET", " utf8", nullptr},
        {"PARCELON_SOCKET", "plain", "plain"},
        {"PARCELON_SOCKET", "Plain", "plain"},
        {"PARCELON_SOCKET", "TELNET", "telnet"},
        {"PARCELON_SOCKET", "ssh", nullptr},
        {"PARCELON_SHARE_CPU", "no", "no"},
        {"PARCELON_SHARE_CPU", "YES", "yes"},
        {"PARCELON_SHARE_CPU", "off", nullptr},
        {"PARCELON_BOARD", "The Tavern #2", "The Tavern #2"},
        {"PARCELON_LOG", "off", "off"},
        {"PARCELON_LOG", "/var/log/parcelon.log", "/var/log/parcelon.log"},
        {"PARCELON_COM3", "telnet:5", "telnet:5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        const SettingRow* row = find_setting(c.name);
        ASSERT_NE(row, nullptr);
        Settings settings;
        settings.idle_minutes = 3;
        settings.stall_seconds = 4;
        settings.charset_setting = CharsetSetting::kCp437;
        settings.socket = SocketSetting::kTelnet;
        const std::string before = row->show(settings);
        EXPECT_EQ(row->read(c.value, settings), c.shown != nullptr);
        EXPECT_EQ(row->show(settings), c.shown != nullptr ? c.shown : before);
    }
}

TEST(SettingRules, EachPortHasItsOwnDevice) {
    Settings settings;
    ASSERT_TRUE(find_setting("PARCELON_COM2")->read("/dev/ttyUSB0", settings));
    EXPECT_EQ(settings.port_devices[0], "/dev/ttyS0");
    EXPECT_EQ(settings.port_devices[1], "/dev/ttyUSB0");
    EXPECT_EQ(settings.port_devices[2], "/dev/ttyS2");
}

// A row added for a new setting must fit the others: a name of its own, a description, a
// default its own rule takes, and a reset that gives that default back.
TEST(SettingRules, EveryRowIsComplete) {
    std::set<std::string> names;
    const Settings defaults;
    for (const SettingRow& row : setting_rows()) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_TRUE(row.name.starts_with("PARCELON_"));
        EXPECT_TRUE(names.insert(std::string(row.name)).second) << "named twice";
        EXPECT_FALSE(row.description.empty());
        EXPECT_FALSE(row.expects.empty());
        ASSERT_TRUE(row.read && row.show && row.reset);
        const std::string shown = row.show(defaults);
        Settings settings;
        if (!shown.empty()) {
            EXPECT_TRUE(row.read(shown, settings));
            EXPECT_EQ(row.show(settings), shown);
        }
        // Some value other than the default, then back. (A row whose rule takes none of these
        // values needs one more here.)
        bool changed = false;
        for (const char* other : {"1", "2", "utf8", "telnet", "no", "x"}) {
            changed = changed || (row.read(other, settings) && row.show(settings) != shown);
        }
        EXPECT_TRUE(changed);
        row.reset(settings);
        EXPECT_EQ(row.show(settings), shown);
    }
}

TEST(SettingRules, NamesAreFoundInAnyLetterCase) {
    ASSERT_NE(find_setting("parcelon_idle_minutes"), nullptr);
    EXPECT_EQ(find_setting("parcelon_idle_minutes")->name, "PARCELON_IDLE_MINUTES");
    EXPECT_EQ(find_setting("PARCELON_IDLE"), nullptr);
    EXPECT_EQ(find_setting(""), nullptr);
}

TEST(SettingRules, ARefusalSaysWhatIsValid) {
    EXPECT_EQ(find_setting("PARCELON_CHARSET")->expects, "auto, cp437 or utf8");
    EXPECT_EQ(find_setting("PARCELON_IDLE_MINUTES")->expects, "a whole number from 0 to 1440");
}

}  // namespace
}  // namespace parcelon
