#include "platform/files/full_path.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/scratch_dir.h"

namespace parcelon::platform {
namespace {

using testing::ScratchDir;

TEST(FullPath, NamesTheFileFromTheRoot) {
    ScratchDir dir("full_path");
    EXPECT_EQ(full_path("UPLOAD.ZIP"),
              (std::filesystem::canonical(dir.path()) / "UPLOAD.ZIP").string());
}

// A board directory removed under the door still has its file named, relative to it.
TEST(FullPath, IsRelativeWhenTheDirectoryIsGone) {
    ScratchDir dir("full_path");
    ASSERT_EQ(rmdir(dir.path().c_str()), 0);
    EXPECT_EQ(full_path("UPLOAD.ZIP"), "./UPLOAD.ZIP");
}

}  // namespace
}  // namespace parcelon::platform
