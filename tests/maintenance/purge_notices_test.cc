#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "maintenance/purge.h"
#include "msgbase/notices.h"
#include "platform/environment.h"
#include "platform/fake_platform.h"
#include "platform/scratch_dir.h"

namespace parcelon {
namespace {

// UPDATE drops the senders' notices more than PARCELON_NOTICE_DAYS days old (30 when unset),
// base or no base, and says how many stay and go.
TEST(PurgeNotices, OlderThanTheSettingAreDropped) {
    const struct {
        const char* setting;  // nullptr: unset
        std::vector<std::string> kept;
        const char* line;
    } cases[] = {
        {nullptr, {"01-01-2027", "01-30-2027", "01-31-2027"}, "3 notice(s) kept, 2 dropped."},
        {"5", {"01-30-2027", "01-31-2027"}, "2 notice(s) kept, 3 dropped."},
        {"0", {"01-31-2027"}, "1 notice(s) kept, 4 dropped."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "unset");
        testing::ScratchDir dir("notice-purge");
        std::optional<platform::ScopedEnvironmentVariable> days;
        if (c.setting != nullptr) {
            days.emplace("PARCELON_NOTICE_DAYS", c.setting);
        }
        for (const char* date : {"12-31-2026", "01-01-2027", "01-30-2027", "01-31-2027", "nonsense"}) {
            ASSERT_EQ(msgbase::add_notice({msgbase::Notice::Kind::kCollected, "MARY JONES",
                                           "JOHN DOE", "A.ZIP", date}),
                      msgbase::kOk);
        }
        testing::FakeDoor fd("LOCAL");
        fd.fake.clock.today = "01-31-2027";
        fd.fake.sysop_types("");
        ASSERT_NO_THROW(PURGE(fd.door));
        EXPECT_NE(fd.screen_text().find(c.line), std::string::npos) << fd.screen_text();
        std::vector<msgbase::Notice> left;
        ASSERT_EQ(msgbase::take_notices("MARY JONES", left), msgbase::kOk);
        std::vector<std::string> dates;
        for (const auto& n : left) {
            dates.push_back(n.date);
        }
        EXPECT_EQ(dates, c.kept);
    }
}

}  // namespace
}  // namespace parcelon
