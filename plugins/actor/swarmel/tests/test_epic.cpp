// Shape files: which lines are read, the points stored and their resampling to the particles.
#include "epic.h"
#include "fixture.h"

#include <cmath>
#include <cstdio>
#include <fstream>

namespace swarmel::test {
namespace {

class Epic : public EngineTest {
protected:
    void parse(const std::string& text) { parse_epic(text.data(), text.size()); }
};

// Coordinates are divided by 15 and moved by (-300, -200), so (1500, -15) is stored as (-200,
// -201). Pairs count only from a \drawline on, on its own line and on the lines below it, until
// another command such as \put ends the run.
TEST_F(Epic, ReadsPointsOfDrawlinesAndTheirContinuationLinesOnly)
{
    parse("(1500,1500)(3000,3000)\n"
          "\\begin{picture}(9000,6000)\n"
          "\\drawline[-50](0,0)(1500, -15)\n"
          "   (x,+30) junk (45\n"
          "(60,75)\n"
          "\\put(100,100)\n"
          "(90,90)\n"
          "\\drawline(4500,3000)\n");
    ASSERT_EQ(numCenters2, 5);
    // A coordinate that is not a number counts as 0, so (x,+30) gives (-300, -198), while the
    // unclosed (45 gives no point at all.
    const float want[5][2] = {{-300, -200}, {-200, -201}, {-300, -198}, {-296, -195}, {0, 0}};
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(Centers2[j].x, want[j][0]) << j;
        EXPECT_EQ(Centers2[j].y, want[j][1]) << j;
        EXPECT_EQ(Centers2[j].z, 0) << j;
    }
    // A 1 marks a point reached with the pen up, the first of each \drawline; points from
    // continuation lines keep the pen down.
    EXPECT_EQ(newline2[0], 1);
    EXPECT_EQ(newline2[1], 0);
    EXPECT_EQ(newline2[2], 0);
    EXPECT_EQ(newline2[3], 0);
    EXPECT_EQ(newline2[4], 1);
    EXPECT_EQ(newline2[5], 0);
    // The last drawn segment is 4 by 3, hence the 5. The pen-up move to (0, 0) adds no length.
    EXPECT_NEAR(totLength, fast_sqrt(100 * 100 + 1) + fast_sqrt(100 * 100 + 3 * 3) + 5, 1e-3);
}

TEST_F(Epic, OneLongSegmentFillsTheParticlesEvenly)
{
    ptsNum = 2000;
    parse("\\drawline(0,0)(1500,0)\n");
    resample_epic();
    // 2001 targets would be due: the start point, then 1999 along the segment.
    ASSERT_EQ(numCenters, 2000);
    EXPECT_EQ(Centers[0].x, -300);
    EXPECT_FLOAT_EQ(Centers[1].x, (1999 * -300.0f + 1 * -200.0f) / 2000);
    // The cap of 2000 cuts off the end point itself, so the last target lies at -200.05, one step
    // of 0.05 short of it.
    EXPECT_FLOAT_EQ(Centers[1999].x, (1 * -300.0f + 1999 * -200.0f) / 2000);
}

TEST_F(Epic, PenUpPointsAreTargetsAndSegmentsShareTheParticlesByLength)
{
    ptsNum = 100;
    parse("\\drawline(0,0)(4500,0)\n\\drawline(0,3000)(1500,3000)\n");
    resample_epic();
    // Lengths 300 and 100: 75 and 25 targets, plus the start and the pen-up point.
    ASSERT_EQ(numCenters, 100);
    // Index 0 is the start and 1 to 75 fill the first segment up to its end at x = 0. Index 76 is
    // the pen-up point, and 77 to 99 take 23 of the 25 steps after it, ending at -208. The last
    // two of the 102 targets due fall to the cap.
    EXPECT_EQ(Centers[75].x, 0);
    EXPECT_EQ(Centers[76].x, -300);
    EXPECT_EQ(Centers[76].y, 0);
    EXPECT_FLOAT_EQ(Centers[99].x, (2 * -300.0f + 23 * -200.0f) / 25);
}

TEST_F(Epic, AMissingOrEmptyFileKeepsTheTargets)
{
    ptsNum = 100;
    numCenters = 3;
    Centers[0] = {1, 2, 3};
    LogCapture log;
    loadepic("/nonexistent/dance.epic");
    EXPECT_TRUE(log.has("unable to open the file /nonexistent/dance.epic"));
    const std::string empty = testing::TempDir() + "empty.epic";
    // There are coordinates here but no \drawline, so no point is found.
    std::ofstream(empty) << "\\begin{picture}(1,1)\n(1,1)\n";
    loadepic(empty);
    EXPECT_TRUE(log.has("pas de points"));
    EXPECT_EQ(numCenters, 3);
    EXPECT_EQ(Centers[0].x, 1);
    std::remove(empty.c_str());
}

TEST_F(Epic, PointsBeyondTheStoreAreDroppedAndOneOrRepeatedPointsWork)
{
    std::string many = "\\drawline";
    for (int k = 0; k < 3000; ++k)
        many += "(" + std::to_string(k * 3) + ",0)";
    parse(many);
    EXPECT_EQ(numCenters2, particle_capacity() - 1);

    ptsNum = 50;
    parse("\\drawline(30,30)\n");
    resample_epic();
    EXPECT_EQ(numCenters, 1);
    EXPECT_EQ(Centers[0].x, -298);
    parse("\\drawline(30,30)(30,30)(30,30)\n");
    resample_epic();
    // With a total length of 0 there is nothing to share out by length, and only the start point
    // becomes a target.
    EXPECT_EQ(totLength, 0);
    EXPECT_EQ(numCenters, 1);
}

TEST_F(Epic, TheInstalledDrawingsGiveAboutOneTargetPerParticle)
{
    ptsNum = 2000;
    for (const char* name : {"dance.epic", "holvex.epic"}) {
        // A failed load keeps the old targets, so without this the count from the first drawing
        // could hide a failure on the second.
        numCenters = 0;
        loadepic(std::string(kal_get_actor_data_dir("swarmel")) + "/" + name);
        EXPECT_GT(numCenters2, 20) << name;
        EXPECT_GT(numCenters, 1900) << name;
        EXPECT_LE(numCenters, 2000) << name;
        for (int j = 0; j < numCenters; ++j) {
            ASSERT_LE(std::fabs(Centers[j].x), 300) << name;
            ASSERT_LE(std::fabs(Centers[j].y), 200) << name;
        }
    }
}

} // namespace
} // namespace swarmel::test
