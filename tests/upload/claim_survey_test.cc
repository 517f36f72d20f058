#include "upload/claim_survey.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "msgbase/large_base.h"
#include "msgbase/msgbase.h"
#include "platform/fake_platform.h"
#include "platform/files/any_case.h"
#include "platform/files/posix_directory_watch.h"
#include "upload/board_dir.h"
#include "upload/upload_claim.h"

namespace parcelon {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

void post(const msgbase::FileSet& set, const std::string& file) {
    msgbase::MSGHEADER header;
    header.FILENAME = file;
    header.ENDMARK = "Pass.";
    int64_t position = 0;
    ASSERT_EQ(msgbase::APPENDMSG(set, header, "hi", position), msgbase::kOk);
}

// What a purge does to the live base: a rebuilt one, holding only `kept`, renamed over it.
void purge_keeping(const std::string& kept) {
    post(msgbase::rebuild_set(), kept);
    for (const char* part : {"DAT", "NDX", "CNT"}) {
        fs::rename(std::string("TEMP.") + part, std::string("MESSAGES.") + part);
    }
}

enum class Watch { kReal, kLost, kNone };

// The survey is begun as the form opens and done before the change; the claim at File: must
// still answer as its full checks do now.
TEST(ClaimSurvey, ClaimAnswersAsItsFullChecksAfterChangesSinceTheSurvey) {
    struct Case {
        const char* name;
        std::function<void()> before;  // the board as the form opens
        std::function<void()> after;   // what changes while the caller types
        Watch watch;
        UploadClaim::Result result;
    };
    using R = UploadClaim::Result;
    const Case cases[] = {
        {"nothing has the name", {}, {}, Watch::kReal, R::kClaimed},
        {"a file in another case, there all along",
         [] { write_file("budget.zip", "x"); },
         {},
         Watch::kReal,
         R::kTaken},
        {"a file in another case made after the listing",
         {},
         [] { write_file("Budget.Zip", "x"); },
         Watch::kReal,
         R::kTaken},
        {"a file in another case removed after the listing", [] { write_file("budget.zip", "x"); },
         [] { fs::remove("budget.zip"); }, Watch::kReal, R::kClaimed},
        {"a message naming it posted after the pass", [] { post(msgbase::live_set(), "A.ZIP"); },
         [] { post(msgbase::live_set(), "budget.zip"); }, Watch::kReal, R::kTaken},
        {"a purge dropped the first message, then one naming it took its entry",
         [] {
             post(msgbase::live_set(), "A.ZIP");
             post(msgbase::live_set(), "OTHER.ZIP");
         },
         [] {
             purge_keeping("OTHER.ZIP");
             post(msgbase::live_set(), "BUDGET.ZIP");
         },
         Watch::kReal, R::kTaken},
        {"the watch overflowed, then a file in another case came",
         {},
         [] { write_file("budget.zip", "x"); },
         Watch::kLost,
         R::kTaken},
        {"no watch could be had, then a file in another case came",
         {},
         [] { write_file("budget.zip", "x"); },
         Watch::kNone,
         R::kTaken},
    };
    // The pass through the base begun as the form opens, or at log-on, before the change, with
    // the directory read only as the form opens, after it.
    for (const bool at_logon : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (at_logon ? ", base passed at log-on" : ""));
            testing::BoardDir board;
            if (c.before) {
                c.before();
            }
            platform::PosixDirectoryWatch real;
            testing::FakeDirectoryWatch fake;
            fake.starts = c.watch != Watch::kNone;
            fake.lost = c.watch == Watch::kLost;
            ClaimSurvey survey(
                c.watch == Watch::kReal ? static_cast<platform::DirectoryWatch*>(&real) : &fake);
            if (at_logon) {
                survey.start_base();
                survey.wait();
            } else {
                survey.start();
                survey.wait();
            }
            if (c.after) {
                c.after();
            }
            if (at_logon) {
                survey.start();
                survey.wait();
            }
            UploadClaim claim;
            EXPECT_EQ(claim.take("BUDGET.ZIP", &survey), c.result);
        }
    }
}

// A survey cut short (the caller answered faster than it could read) leaves the rest to the
// claim: the last message of the base names the file, and the claim still finds it.
TEST(ClaimSurvey, SurveyCutShortLeavesTheRestToTheClaim) {
    testing::BoardDir board;
    const testing::LargeBase base{5'000, testing::DiskNames::kNone, ""};
    base.write(".");
    platform::PosixDirectoryWatch watch;
    ClaimSurvey survey(&watch);
    survey.start();
    UploadClaim claim;
    EXPECT_EQ(claim.take(testing::LargeBase::header_name(4'999), &survey),
              UploadClaim::Result::kTaken);
}

// In a directory of thousands of files, a claim that comes while the directory is still being
// read looks the name's spellings up instead: a file in another case is found, whatever part
// of the directory the survey had read.
TEST(ClaimSurvey, ClaimBeforeTheDirectoryIsReadLooksTheSpellingsUp) {
    testing::BoardDir board;
    const testing::LargeBase base{3'000, testing::DiskNames::kLowerCase, ""};
    base.write(".");
    write_file("new1.zip", "x");
    write_file("Up7.Zip", "x");
    struct Case {
        const char* typed;
        UploadClaim::Result result;
    };
    for (const Case& c : {Case{"NEW1.ZIP", UploadClaim::Result::kTaken},
                          Case{"UP7.ZIP", UploadClaim::Result::kTaken},
                          Case{"FRE1.ZIP", UploadClaim::Result::kClaimed}}) {
        SCOPED_TRACE(c.typed);
        ASSERT_EQ(platform::case_check_for(c.typed), platform::CaseCheck::kLookUp);
        platform::PosixDirectoryWatch watch;
        ClaimSurvey survey(&watch);
        survey.start();
        UploadClaim claim;
        EXPECT_EQ(claim.take(c.typed, &survey), c.result);
    }
}

}  // namespace
}  // namespace parcelon
