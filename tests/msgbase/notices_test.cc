/*
 * Tests the notices kept for senders about their files: the bytes of a record, taking them by
 * sender, repair after a torn write, and the purge. Each test starts in its own scratch directory
 * and adds notices with add_notice() or writes raw records, then checks what take_notices() or
 * purge_notices() hands back and what is left on the disk.
 */
#include "msgbase/notices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/scratch_dir.h"

namespace parcelon::msgbase {
namespace {

using parcelon::testing::read_file;
using parcelon::testing::ScratchDir;
using parcelon::testing::write_file;

Notice notice(const char* sender, const char* addressee, const char* file,
              Notice::Kind kind = Notice::Kind::kCollected, const char* date = "01-03-2027") {
    return Notice{kind, sender, addressee, file, date};
}

std::vector<std::string> files_of(const std::vector<Notice>& notices) {
    std::vector<std::string> files;
    for (const Notice& n : notices) {
        files.push_back(n.file);
    }
    return files;
}

TEST(Notices, RecordLayout) {
    ScratchDir dir("notices");
    ASSERT_EQ(add_notice(notice("MARY JONES", "JOHN DOE", "REPORT.ZIP", Notice::Kind::kKilled)),
              kOk);
    // Field by field: 1 byte of kind, 25 of sender, 25 of addressee, 12 of file, 15 of date and 2
    // of line end, 80 in all. Spaces pad each name on the right.
    const std::string expected = "K" + std::string("MARY JONES") + std::string(15, ' ') +
                                 "JOHN DOE" + std::string(17, ' ') + "REPORT.ZIP  " +
                                 "01-03-2027" + std::string(5, ' ') + "\r\n";
    ASSERT_EQ(expected.size(), kNoticeSize);
    EXPECT_EQ(read_file(kNoticeName), expected);
}

// Each sender takes their own notices once, in the order written, compared as names are; the
// others' stay as they were.
TEST(Notices, TakenOnceByTheirSenderOnly) {
    ScratchDir dir("notices");
    ASSERT_EQ(add_notice(notice("MARY JONES", "JOHN DOE", "A.ZIP")), kOk);
    ASSERT_EQ(add_notice(notice("BOB SMITH", "JOHN DOE", "B.ZIP")), kOk);
    ASSERT_EQ(add_notice(notice("MARY JONES", "ANN LEE", "C.ZIP", Notice::Kind::kKilled)), kOk);
    std::vector<Notice> taken;
    // Lower case and a doubled space still match the stored MARY JONES. Bob's notice lies between
    // her two, so the result also shows that taking skips over others' records without losing the
    // order.
    ASSERT_EQ(take_notices("mary  jones", taken), kOk);
    EXPECT_EQ(files_of(taken), (std::vector<std::string>{"A.ZIP", "C.ZIP"}));
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[1].kind, Notice::Kind::kKilled);
    EXPECT_EQ(taken[1].addressee, "ANN LEE");
    EXPECT_EQ(taken[1].date, "01-03-2027");
    // The vector still holds the two notices from the first call, so an empty result also shows
    // that a call replaces what was in it.
    ASSERT_EQ(take_notices("MARY JONES", taken), kOk);
    EXPECT_TRUE(taken.empty());
    ASSERT_EQ(take_notices("MARY JONES JR", taken), kOk);
    EXPECT_TRUE(taken.empty());
    ASSERT_EQ(take_notices("BOB SMITH", taken), kOk);
    EXPECT_EQ(files_of(taken), (std::vector<std::string>{"B.ZIP"}));
    // Nothing left: no file left either, and no draft.
    EXPECT_FALSE(std::filesystem::exists(kNoticeName));
    EXPECT_FALSE(std::filesystem::exists(kNoticeDraft));
}

// A record a crash tore at the end is cut before the next goes on; a damaged record is nobody's
// and the purge drops it.
TEST(Notices, TornTailAndDamagedRecords) {
    ScratchDir dir("notices");
    const std::string whole = notice("MARY JONES", "JOHN DOE", "A.ZIP").pack();
    std::string damaged = whole;
    // The first byte is the kind, and X stands for none, while the record keeps its full length
    // and the ones after it stay aligned.
    damaged[0] = 'X';
    write_file(kNoticeName, whole + damaged + whole.substr(0, 30));
    ASSERT_EQ(add_notice(notice("MARY JONES", "JOHN DOE", "B.ZIP")), kOk);
    // The file held 80 + 80 + 30 bytes; the torn 30 are cut and the new record goes on at 160,
    // which makes 240.
    EXPECT_EQ(std::filesystem::file_size(kNoticeName), 3 * kNoticeSize);
    std::vector<Notice> taken;
    ASSERT_EQ(take_notices("MARY JONES", taken), kOk);
    EXPECT_EQ(files_of(taken), (std::vector<std::string>{"A.ZIP", "B.ZIP"}));
    int kept = 0;
    int dropped = 0;
    // The predicate would keep everything, yet the damaged record goes: it counts as dropped, and
    // with nothing kept the file is removed.
    ASSERT_EQ(purge_notices([](const Notice&) { return true; }, kept, dropped), kOk);
    EXPECT_EQ(kept, 0);
    EXPECT_EQ(dropped, 1);
    EXPECT_FALSE(std::filesystem::exists(kNoticeName));
}

TEST(Notices, PurgeKeepsWhatItIsToldToKeep) {
    ScratchDir dir("notices");
    // Starting from -1 shows that the purge sets both counts even when there is no file; left
    // alone they would add up to -2.
    int kept = -1;
    int dropped = -1;
    ASSERT_EQ(purge_notices([](const Notice&) { return true; }, kept, dropped), kOk);
    EXPECT_EQ(kept + dropped, 0);
    EXPECT_FALSE(std::filesystem::exists(kNoticeName));  // no file made
    for (const char* date : {"11-01-2026", "12-20-2026", "01-02-2027"}) {
        ASSERT_EQ(add_notice(notice("MARY JONES", "JOHN DOE", "A.ZIP", Notice::Kind::kKilled,
                                    date)),
                  kOk);
    }
    // The date must reach the predicate without its padding: with the five spaces it would differ
    // from the literal, and all three notices would be kept.
    ASSERT_EQ(purge_notices([](const Notice& n) { return n.date != "11-01-2026"; }, kept,
                            dropped),
              kOk);
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(dropped, 1);
    std::vector<Notice> taken;
    ASSERT_EQ(take_notices("MARY JONES", taken), kOk);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].date, "12-20-2026");
}

}  // namespace
}  // namespace parcelon::msgbase
