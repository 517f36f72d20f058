#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base_dir.h"
#include "msgbase/index_entries.h"
#include "msgbase/msgbase.h"

namespace parcelon::msgbase::testing {
namespace {

std::string entry(float position) {
    const uint32_t bits = std::bit_cast<uint32_t>(position);
    return {static_cast<char>(bits), static_cast<char>(bits >> 8), static_cast<char>(bits >> 16),
            static_cast<char>(bits >> 24), ' '};
}

using ReadIndexTest = BaseDir;

TEST_F(ReadIndexTest, MissingIndexIsCreatedEmpty) {
    // The old element shows that the call empties the vector before filling it.
    std::vector<int64_t> positions = {5};
    EXPECT_EQ(READINDEX("MESSAGES.NDX", positions), kOk);
    EXPECT_TRUE(positions.empty());
    EXPECT_TRUE(exists("MESSAGES.NDX"));
    EXPECT_EQ(read_file("MESSAGES.NDX"), "");
}

TEST_F(ReadIndexTest, TwelveByteIndexHoldsTwoEntries) {
    // Two entries take ten bytes and the two left over are ignored. 00 00 01 43 is 0x43010000, the
    // float 129. The length is passed because the zero bytes would otherwise end the string.
    write_file("MESSAGES.NDX", std::string("\x00\x00\x01\x43\x20\x00\x80\xC0\x43\x20\x00\x00", 12));
    std::vector<int64_t> positions;
    EXPECT_EQ(READINDEX("MESSAGES.NDX", positions), kOk);
    EXPECT_EQ(positions, (std::vector<int64_t>{129, 385}));
}

TEST_F(ReadIndexTest, PositionsAreRoundedAndUnusableOnesMarked) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<float, int64_t>> cases = {
        {129.0f, 129},
        {129.5f, 130},  // halves go to the even neighbour
        {130.5f, 130},
        {16777215.0f, 16777215},
        {1.0f, 1},
        {0.4f, -1},
        {0.0f, -1},
        {-129.0f, -1},
        {inf, -1},
        {-inf, -1},
        {std::numeric_limits<float>::quiet_NaN(), -1},
        {3.0e9f, -1},  // beyond a 32-bit integer
        {2147483520.0f, 2147483520},  // the last whole float below 2^31
        {2147483648.0f, -1},          // 2^31 itself
    };
    std::string bytes;
    std::vector<int64_t> expected;
    for (const auto& [value, position] : cases) {
        bytes += entry(value);
        expected.push_back(position);
    }
    write_file("MESSAGES.NDX", bytes);
    std::vector<int64_t> positions;
    EXPECT_EQ(READINDEX("MESSAGES.NDX", positions), kOk);
    EXPECT_EQ(positions, expected);
}

TEST_F(ReadIndexTest, HoldsMoreThanFourHundredEntries) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) {
        // Floats hold whole numbers exactly up to 2^24, so even the last position, 128001,
        // survives unrounded.
        bytes += entry(static_cast<float>(129 + 128 * i));
    }
    write_file("MESSAGES.NDX", bytes);
    std::vector<int64_t> positions;
    EXPECT_EQ(READINDEX("MESSAGES.NDX", positions), kOk);
    ASSERT_EQ(positions.size(), 1000u);
    EXPECT_EQ(positions[400], 129 + 128 * 400);
    EXPECT_EQ(positions[999], 129 + 128 * 999);
}

// The purge reads the index a block at a time: across the blocks' edges, and again from the
// start, it gives what READINDEX gives, and a tail shorter than an entry is no entry.
TEST_F(ReadIndexTest, ReadInBlocksItGivesWhatReadIndexGives) {
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
        bytes += entry(i == 9000 ? -1.0f : static_cast<float>(129 + 128 * i));
    }
    write_file("MESSAGES.NDX", bytes + "\x01\x02");
    std::vector<int64_t> expected;
    ASSERT_EQ(READINDEX("MESSAGES.NDX", expected), kOk);
    IndexEntries index;
    ASSERT_EQ(index.open("MESSAGES.NDX"), 0);
    EXPECT_EQ(index.count(), 20000u);
    EXPECT_FALSE(index.whole());
    for (int round = 0; round < 2; ++round) {
        index.restart();
        std::vector<int64_t> positions;
        for (int64_t position = 0; index.next_position(position);) {
            positions.push_back(position);
        }
        EXPECT_EQ(index.error(), 0);
        EXPECT_EQ(positions, expected);
    }
}

TEST_F(ReadIndexTest, IndexCutShortWhileReadInBlocksIsDamaged) {
    std::string bytes;
    for (int i = 0; i < 10000; ++i) {
        bytes += entry(static_cast<float>(129 + 128 * i));
    }
    write_file("MESSAGES.NDX", bytes);
    IndexEntries index;
    ASSERT_EQ(index.open("MESSAGES.NDX"), 0);
    EXPECT_TRUE(index.whole());
    write_file("MESSAGES.NDX", bytes.substr(0, 5 * 9000));
    size_t given = 0;
    for (int64_t position = 0; index.next_position(position);) {
        ++given;
    }
    EXPECT_LT(given, 10000u);
    EXPECT_EQ(index.error(), kDamaged);
}

}  // namespace
}  // namespace parcelon::msgbase::testing
