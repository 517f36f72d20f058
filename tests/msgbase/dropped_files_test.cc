#include "msgbase/dropped_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "base_dir.h"
#include "msgbase/msgbase.h"

namespace parcelon::msgbase::testing {
namespace {

using Listed = std::tuple<std::string, std::string, bool, uint64_t>;

std::vector<Listed> listed(const DroppedFiles& dropped) {
    std::vector<Listed> found;
    dropped.for_each_listed(
        [&found](const std::string& name, const std::string& entry, bool regular, uint64_t inode) {
            found.emplace_back(name, entry, regular, inode);
        });
    return found;
}

DroppedFiles table(const std::vector<std::string>& names) {
    DroppedFiles dropped;
    for (const std::string& name : names) {
        dropped.add(name);
    }
    dropped.seal();
    return dropped;
}

// Of several spellings of one name on the disk, a dropped file's record takes the one
// find_file() gives (the name as the header's upper case when it is there, else the first in
// byte order), whatever order the listing hands them in.
TEST(DroppedFiles, RecordTakesTheSpellingFindFileGives) {
    struct Case {
        const char* what;
        std::vector<std::string> entries;  // in the listing's order
        const char* taken;
    };
    const Case cases[] = {
        {"the upper case after another", {"f1.zip", "F1.ZIP", "F1.zip"}, "F1.ZIP"},
        {"the upper case first", {"F1.ZIP", "f1.zip"}, "F1.ZIP"},
        {"first in byte order, later", {"f1.Zip", "F1.zip", "f1.ZIP"}, "F1.zip"},
        {"first in byte order, first", {"F1.zIp", "f1.zip", "F1.ziP"}, "F1.zIp"},
        {"one spelling", {"f1.zip"}, "f1.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DroppedFiles dropped = table({"f1.zip", "F1.ZIP", "OTHER.ZIP"});
        uint64_t inode = 100;
        for (const std::string& entry : c.entries) {
            EXPECT_TRUE(dropped.offer(entry, true, inode++));
        }
        const std::vector<Listed> found = listed(dropped);
        ASSERT_EQ(found.size(), 1u);
        const auto& [name, entry, regular, got] = found[0];
        EXPECT_EQ(name, "F1.ZIP");
        EXPECT_EQ(entry, c.taken);
        EXPECT_EQ(got, 100 + static_cast<uint64_t>(
                                 std::find(c.entries.begin(), c.entries.end(), c.taken) -
                                 c.entries.begin()));
    }
}

TEST(DroppedFiles, OnlyTheDroppedNamesAreTakenAndSparedOnesGo) {
    constexpr uint64_t kWideInode = 0x123456789abcull;  // past 32 bits, as on some file systems
    DroppedFiles dropped = table({"B.ZIP", "a.zip", "B.ZIP", "TWELVE12.ZIP"});
    EXPECT_EQ(dropped.size(), 3u);
    for (const char* other : {"C.ZIP", "A.ZI", "A.ZIPX", "TWELVE12.ZIP1", "", "MESSAGES.DAT"}) {
        EXPECT_FALSE(dropped.offer(other, true, 1)) << other;
    }
    EXPECT_TRUE(dropped.offer("twelve12.zip", false, 7));
    EXPECT_TRUE(dropped.offer("A.ZIP", true, kWideInode));
    // B.ZIP is not on the disk: no line.
    EXPECT_EQ(listed(dropped), (std::vector<Listed>{{"A.ZIP", "A.ZIP", true, kWideInode},
                                                    {"TWELVE12.ZIP", "twelve12.zip", false, 7}}));
    dropped.spare({"A.ZIP", "NOT.ZIP"});
    EXPECT_EQ(listed(dropped), (std::vector<Listed>{{"TWELVE12.ZIP", "twelve12.zip", false, 7}}));
    dropped.forget_listing();
    EXPECT_TRUE(listed(dropped).empty());
}

// A "none" of the filter lets a dropped file go: it must never say so of a kept message's file,
// in whatever letter case it is asked.
TEST(DroppedFiles, KeptNamesNeverSayNoneOfANameAdded) {
    KeptNames kept;
    EXPECT_TRUE(kept.none_is("ANY.ZIP"));
    char name[16];
    for (int i = 0; i < kNumberLimit; ++i) {
        std::snprintf(name, sizeof name, "K%07d.zip", i);
        kept.add(name);
    }
    int maybe = 0;
    for (int i = 0; i < kNumberLimit; ++i) {
        std::snprintf(name, sizeof name, "K%07d.ZIP", i);
        ASSERT_FALSE(kept.none_is(name)) << name;
        std::snprintf(name, sizeof name, "D%07d.ZIP", i);
        maybe += kept.none_is(name) ? 0 : 1;
    }
    // Names no kept message carries are nearly always answered without a pass.
    EXPECT_LT(maybe, 10);
}

using NamesInRebuildTest = BaseDir;

TEST_F(NamesInRebuildTest, OnlyNamesAMessageOfTheSetCarriesAreFound) {
    std::vector<std::string> named = {"stale"};
    EXPECT_EQ(names_in_rebuild({"A.ZIP"}, named), kOk);  // nothing kept: no rebuild set
    EXPECT_TRUE(named.empty());
    append(posted("JOHN SMITH", "a.zip"), "", rebuild_set());
    append(posted("JOHN SMITH", "C.ZIP"), "", rebuild_set());
    append(posted("JOHN SMITH", ""), "", rebuild_set());
    EXPECT_EQ(names_in_rebuild({"A.ZIP", "B.ZIP", "C.ZIP"}, named), kOk);
    EXPECT_EQ(named, (std::vector<std::string>{"A.ZIP", "C.ZIP"}));

    // The live base is asked the same, whatever a message's status.
    EXPECT_EQ(names_in_base({"B.ZIP"}, named), kOk);  // no live base
    EXPECT_TRUE(named.empty());
    MSGHEADER delivered = posted("JOHN SMITH", "b.zip");
    delivered.STATUS = "-";
    append(delivered, "");
    EXPECT_EQ(names_in_base({"A.ZIP", "B.ZIP"}, named), kOk);
    EXPECT_EQ(named, (std::vector<std::string>{"B.ZIP"}));
}

}  // namespace
}  // namespace parcelon::msgbase::testing
