#include "platform/files/any_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/files.h"
#include "platform/scratch_dir.h"

namespace parcelon::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::write_file;

// Looking up every spelling and reading the directory answer alike, for entries of every kind
// and names in any mixture of cases; only a-z fold, so "X[" is not "x{" (they differ by the
// same bit as the cases do).
TEST(AnyCase, LookUpsAnswerAsTheDirectoryRead) {
    ScratchDir dir("anycase");
    for (const char* name : {"budget.zip", "Notes.Txt", "12345.678", "x{", "MiXeDcAsEnAm"}) {
        write_file(name, "x");
    }
    fs::create_directory("Sub");
    fs::create_symlink("missing.txt", "dangling");
    struct Case {
        const char* name;
        bool there;
    };
    const Case cases[] = {
        {"BUDGET.ZIP", true},   {"budget.zip", true},    {"bUdGeT.ZiP", true},
        {"NOTES.TXT", true},    {"12345.678", true},     {"12345.679", false},
        {"X{", true},           {"X[", false},           {"x[", false},
        {"SUB", true},          {"DANGLING", true},      {"missing.txt", false},
        {"MIXEDCASENAM", true}, {"MIXEDCASENAN", false}, {"BUDGET.ZI", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each spelling looked up, and (in this small directory) the directory read.
        EXPECT_EQ(!first_spelling_there(c.name).empty(), c.there);
        EXPECT_EQ(exists_in_any_case(c.name), c.there);
    }
}

// find_file() answers a short name in a large directory by looking its spellings up; the entry
// it finds must be the one a read of the directory finds: the first in byte order where
// several spellings are there (none of these names is there exactly), also where several
// threads share the lookups and a later spelling may be found before an earlier one.
TEST(AnyCase, FirstSpellingIsTheEntryTheDirectoryReadFinds) {
    ScratchDir dir("anycase");
    for (const char* name : {"notes.txt", "Notes.Txt", "NOTES.txt", "parcelon.cfg", "x{", "ab1",
                             "abcdefghij", "aBCDEFGHIJ", "ABCDEfghij", "klmnopqrst"}) {
        write_file(name, "x");
    }
    struct Case {
        const char* name;
        const char* found;  // "" for none
    };
    const Case cases[] = {
        {"NOTES.TXT", "NOTES.txt"},   {"notes.TXT", "NOTES.txt"},
        {"PARCELON.CFG", "parcelon.cfg"}, {"Parcelon.Cfg", "parcelon.cfg"},
        {"X{", "x{"},                 {"X[", ""},
        {"AB1", "ab1"},               {"AB2", ""},
        {"notes.tx", ""},             {"abcdefghiJ", "ABCDEfghij"},
        {"KLMNOPQRSt", "klmnopqrst"}, {"KLMNOPQRSU", ""},
    };
    for (const int threads : {1, 4, 0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            EXPECT_EQ(first_spelling_there(c.name, threads), c.found);
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find_file(c.name), *c.found != '\0' ? std::string(c.found) : c.name);
    }
}

// Where the lookups are shared, a spelling found late wins over a later one found first: here
// spelling 1 of 1,024 answers after 20 ms, while another thread finds the last one meanwhile.
TEST(AnyCase, SharedLookupsKeepTheFirstSpellingFoundLate) {
    const std::string early = "ABCDEFGHIj";
    const std::string last = "abcdefghij";
    const auto there = [&](const std::string& spelling) {
        if (spelling == early || spelling == last) {
            std::this_thread::sleep_for(std::chrono::milliseconds(spelling == early ? 20 : 40));
            return true;
        }
        return false;
    };
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(first_spelling_where("AbCdEfGhIj", threads, there), early);
    }
}

// A name in any letter case has the hash of its upper-case spelling; the listing holds one
// for every entry, also where the directory takes many blocks to read.
TEST(AnyCase, ListingHoldsTheFoldedHashOfEveryName) {
    ScratchDir dir("anycase");
    std::vector<uint64_t> expected;
    for (const char* name : {"budget.zip", "Notes.Txt", "\xc4RGER.TXT"}) {
        write_file(name, "x");
    }
    expected = {folded_hash("BUDGET.ZIP"), folded_hash("NOTES.TXT"), folded_hash("\xc4rger.txt")};
    for (int i = 0; i < 600; ++i) {
        const std::string name = "many" + std::to_string(i) + ".dat";
        write_file(name, "");
        expected.push_back(folded_hash("MANY" + std::to_string(i) + ".DAT"));
    }
    std::sort(expected.begin(), expected.end());
    std::vector<uint64_t> hashes;
    ASSERT_EQ(read_folded_hashes(hashes), 0);
    EXPECT_EQ(hashes, expected);
    EXPECT_NE(folded_hash("\xe4RGER.TXT"), folded_hash("\xc4RGER.TXT"));  // only a-z fold
    EXPECT_NE(folded_hash("BUDGET.ZIP"), folded_hash("BUDGET.ZI"));
}

}  // namespace
}  // namespace parcelon::platform
