/*
 * Stores five notices for one sender, runs the purge under a faked date, then checks the summary
 * on the screen against the notices still stored. Each case has its own scratch directory and
 * door, so nothing carries over into its counts. No message is posted, so the purge meets no base.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "maintenance/purge.h"
#include "msgbase/notices.h"
#include "platform/fake_platform.h"
#include "platform/scratch_dir.h"

namespace parcelon {
namespace {

// UPDATE drops the senders' notices more than the set number of days old (30 by default), base
// or no base, and says how many stay and go.
TEST(PurgeNotices, OlderThanTheSettingAreDropped) {
    // With today at 01-31-2027, 01-01-2027 is exactly 30 days old and stays by default, while
    // 12-31-2026 is 31 days old and goes; "nonsense" goes in every case.
    const struct {
        std::optional<int> days;  // nothing: the default
        std::vector<std::string> kept;
        const char* line;
    } cases[] = {
        {std::nullopt, {"01-01-2027", "01-30-2027", "01-31-2027"}, "3 notice(s) kept, 2 dropped."},
        {5, {"01-30-2027", "01-31-2027"}, "2 notice(s) kept, 3 dropped."},
        {0, {"01-31-2027"}, "1 notice(s) kept, 4 dropped."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days ? std::to_string(*c.days) : "default");
        testing::ScratchDir dir("notice-purge");
        for (const char* date : {"12-31-2026", "01-01-2027", "01-30-2027", "01-31-2027", "nonsense"}) {
            ASSERT_EQ(msgbase::add_notice({msgbase::Notice::Kind::kCollected, "MARY JONES",
                                           "JOHN DOE", "A.ZIP", date}),
                      msgbase::kOk);
        }
        testing::FakeDoor fd("LOCAL");
        // Untouched when empty, so the first case tests the door's own default.
        if (c.days) {
            fd.door.settings.notice_days = *c.days;
        }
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
        // The order counts too: survivors must come back as they were added.
        EXPECT_EQ(dates, c.kept);
    }
}

}  // namespace
}  // namespace parcelon
