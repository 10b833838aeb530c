/*
 * Renders each case in golden::kCases and compares its frame checksums, in order, with a table
 * read from the file that KALEON_GOLDEN_FRAMES_FILE names at compile time. Both parameterized
 * tests find their row by the case's key in one shared table; they differ in the extra flag the
 * second passes to the renderer. A separate test sends a small table through a string stream and
 * back.
 */
#include "golden_frames.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

const golden::Table& committed()
{
    // A function-local static: the file is read on the first call only, and later calls return the
    // same table.
    static const golden::Table table = [] {
        std::ifstream in(KALEON_GOLDEN_FRAMES_FILE);
        return golden::read_table(in);
    }();
    return table;
}

class GoldenFrames : public testing::TestWithParam<golden::Case> {};

TEST_P(GoldenFrames, MatchCommittedChecksums)
{
    const std::string key = golden::key(GetParam());
    const auto it = committed().find(key);
    ASSERT_NE(it, committed().end()) << key << " has no checksums in " KALEON_GOLDEN_FRAMES_FILE;
    const std::vector<uint32_t> sums = golden::render_checksums(GetParam());
    // The loop below indexes both vectors up to sums.size(), so a shorter committed row must stop
    // the test here.
    ASSERT_EQ(sums.size(), it->second.size());
    for (std::size_t n = 0; n < sums.size(); ++n)
        ASSERT_EQ(sums[n], it->second[n])
            << key << ": frame " << n << " differs first; if on purpose, run "
            << "update_golden_frames and say why in the commit message";
}

// The live player takes an 8-bit actor's own surface and converts it into the window's
// pixels itself (a 32-bit one it copies there): what it shows is the same picture, byte for byte.
TEST_P(GoldenFrames, ShownByThePlayerAsRendered)
{
    const std::string key = golden::key(GetParam());
    const auto it = committed().find(key);
    ASSERT_NE(it, committed().end()) << key << " has no checksums in " KALEON_GOLDEN_FRAMES_FILE;
    const std::vector<uint32_t> sums = golden::render_checksums(GetParam(), true);
    ASSERT_EQ(sums.size(), it->second.size());
    for (std::size_t n = 0; n < sums.size(); ++n)
        ASSERT_EQ(sums[n], it->second[n]) << key << ": frame " << n << " differs first";
}

INSTANTIATE_TEST_SUITE_P(Actors, GoldenFrames, testing::ValuesIn(golden::kCases),
                         [](const auto& info) {
                             // Test names can't hold a slash, so actor and depth are simply
                             // joined: "moriv" and 32 give "moriv32".
                             return std::string(info.param.actor) +
                                    std::to_string(info.param.depth);
                         });

TEST(GoldenTable, ReadsWhatItWrites)
{
    const golden::Table table{{"moriv/32", {0x0, 0xdeadbeef, 0xffffffff}}, {"zembra/8", {0x1}}};
    std::stringstream text;
    golden::write_table(text, table);
    EXPECT_EQ(golden::read_table(text), table);
}

} // namespace
