#include "platform/files/any_case.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
        {"BUDGET.ZIP", true},   {"budget.zip", true},   {"bUdGeT.ZiP", true},
        {"NOTES.TXT", true},    {"12345.678", true},    {"12345.679", false},
        {"X{", true},           {"X[", false},          {"x[", false},
        {"SUB", true},          {"DANGLING", true},     {"missing.txt", false},
        {"MIXEDCASENAM", true}, {"MIXEDCASENAN", false}, {"BUDGET.ZI", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exists_in_any_case(c.name, CaseCheck::kLookUp), c.there);
        EXPECT_EQ(exists_in_any_case(c.name, CaseCheck::kRead), c.there);
        EXPECT_EQ(exists_in_any_case(c.name), c.there);
    }
}

}  // namespace
}  // namespace parcelon::platform
