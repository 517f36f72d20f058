#include "upload/upload_limits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parcelon {
namespace {

std::string first_reason(const std::vector<platform::StopCheck>& checks,
                         const platform::RelayCounts& counts) {
    for (const platform::StopCheck& check : checks) {
        if (std::string reason = check(counts); !reason.empty()) {
            return reason;
        }
    }
    return "";
}

// The size limit stops a transfer once what came from the caller passes it by more than a
// protocol's framing adds (a sixteenth and 4 KB); what went to the caller does not count.
TEST(TransferLimits, SizeLimitCountsWhatTheCallerSent) {
    Settings settings;
    settings.min_free_kb = 0;
    const uint64_t framed = 10 * 1024 + 640 + 4096;
    const struct {
        int64_t limit_kb;
        uint64_t from_caller;
        uint64_t to_caller;
        const char* reason;
    } cases[] = {
        {10, framed, 0, ""},
        {10, framed + 1, 0, "too-large"},
        {10, 0, 10'000'000, ""},
        {0, 10'000'000, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from_caller);
        const auto checks = transfer_limits(settings, c.limit_kb);
        EXPECT_EQ(first_reason(checks, {c.to_caller, c.from_caller, 0}), c.reason);
    }
}

// The free space is looked at on the first check, then again once a second has passed or
// 256 KB more have come in: a file system short of room stops the transfer.
TEST(TransferLimits, FreeSpaceLookedAtAgainAfterASecondOrAQuarterMegabyte) {
    Settings settings;
    settings.min_free_kb = INT64_C(1) << 40;  // more than any disk here has
    const auto checks = transfer_limits(settings, 0);
    ASSERT_EQ(checks.size(), 1u);
    const platform::StopCheck& check = checks[0];
    EXPECT_EQ(check({0, 0, 0}), "disk-short");
    EXPECT_EQ(check({0, 1000, 500}), "");            // too soon, too little
    EXPECT_EQ(check({0, 1000, 1000}), "disk-short");  // a second later
    EXPECT_EQ(check({0, 1000 + 256 * 1024, 1100}), "disk-short");
    settings.min_free_kb = 0;
    EXPECT_TRUE(transfer_limits(settings, 0).empty());
}

}  // namespace
}  // namespace parcelon
