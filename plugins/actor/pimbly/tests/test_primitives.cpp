/* Lines, spans, discs, rotation and line walks on a small asymmetric picture. */
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using Points = std::vector<std::pair<int, int>>;

// The small tables hold 1200 steps a turn, so index 300 is a quarter and 600 a half. The large
// ones hold 12000, so 3000 is a quarter and 1000 is 30 degrees. Entry 0 must be exact; the others
// may carry rounding from the summed angle.
TEST(PimblyTable, HoldsSineAndCosineOfTheAccumulatedAngle)
{
    _pimb_table_init();
    EXPECT_EQ(_pimb_table_sin[0], 0.0f);
    EXPECT_EQ(_pimb_table_cos[0], 1.0f);
    EXPECT_NEAR(_pimb_table_sin[300], 1.0f, 1e-5);
    EXPECT_NEAR(_pimb_table_cos[600], -1.0f, 1e-5);
    EXPECT_NEAR(_pimb_table_sinlarge[3000], 1.0f, 1e-5);
    EXPECT_NEAR(_pimb_table_coslarge[1000], std::cos(M_PI / 6), 1e-5);
}

// One line and the pixels it must light, listed in the order in which lit() reports them, whatever
// the direction of drawing.
struct LineCase {
    int x0, y0, x1, y1;
    Points expected; /* row by row */
};

class PimblyLine : public testing::TestWithParam<LineCase> {};

TEST_P(PimblyLine, WalksBresenhamIncludingBothEnds)
{
    const LineCase& c = GetParam();
    TestEngine e(9, 7);
    _pimb_gfx_line(e.get(), e.buf(), 5, c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(e.lit(5), c.expected);
}

// The first two cases swap the ends and must light the same pixels. The third is steep, so y takes
// the single steps and x changes once on the way. In a 9 by 7 picture, x 9 and y 7 are the first
// values outside.
INSTANTIATE_TEST_SUITE_P(
    Shapes, PimblyLine,
    testing::Values(
        LineCase{1, 1, 6, 3, {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}}},
        LineCase{6, 3, 1, 1, {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}}},
        LineCase{2, 1, 3, 5, {{2, 1}, {2, 2}, {3, 3}, {3, 4}, {3, 5}}},
        LineCase{4, 4, 4, 4, {{4, 4}}},
        /* Pixel 0 is never written, even as the start of a line. */
        LineCase{0, 0, 3, 0, {{1, 0}, {2, 0}, {3, 0}}},
        /* Any end outside the picture draws nothing at all. */
        LineCase{-1, 2, 4, 2, {}}, LineCase{2, 2, 9, 2, {}}, LineCase{2, -1, 2, 4, {}},
        LineCase{2, 2, 2, 7, {}}));

TEST(PimblyVline, CoversBothEndsAndClipsToTheBuffer)
{
    TestEngine e(9, 7);
    _pimb_gfx_vline(e.get(), e.buf(), 3, 4, 2, 2);
    EXPECT_EQ(e.lit(3), (Points{{4, 2}}));

    // The ends may come in either order: 5 to 1 covers rows 1 to 5, which is five pixels.
    _pimb_gfx_vline(e.get(), e.buf(), 4, 6, 5, 1);
    EXPECT_EQ(e.count(4), 5);

    /* A span far beyond both edges writes the column and nothing else; column 0 keeps pixel 0. */
    _pimb_gfx_vline(e.get(), e.buf(), 6, 0, 1000000, -1000000);
    // Column 0 has seven rows, and leaving out pixel 0 makes six.
    EXPECT_EQ(e.count(6), 6);
    EXPECT_EQ(e.at(0, 0), 0);
}

TEST(PimblyDisc, RadiusZeroSetsTheCentreOnly)
{
    TestEngine e(9, 7);
    _pimb_gfx_circle_filled(e.get(), e.buf(), 9, 0, 4, 3);
    EXPECT_EQ(e.lit(9), (Points{{4, 3}}));
}

// With w = 1 the span runs from cx - w = 3 up to but not including cx + w = 5, so only columns 3
// and 4 are lit.
TEST(PimblyDisc, RadiusOneDrawsItsThreeSpansInTheCentreRow)
{
    /* The spans end before cx + w, so the right-hand neighbour stays dark. */
    TestEngine e(9, 7);
    _pimb_gfx_circle_filled(e.get(), e.buf(), 9, 1, 4, 3);
    EXPECT_EQ(e.lit(9), (Points{{3, 3}, {4, 3}}));
}

TEST(PimblyDisc, IsClippedAtEveryEdge)
{
    TestEngine e(9, 7);
    _pimb_gfx_circle_filled(e.get(), e.buf(), 9, 6, 8, 6);
    _pimb_gfx_circle_filled(e.get(), e.buf(), 9, 6, 0, 0);
    EXPECT_GT(e.count(9), 0);
    /* Spans stop short of cx + w, which here is the last column. */
    EXPECT_EQ(e.at(8, 6), 0);

    // A second engine is needed because the first already holds pixels of this colour. These discs
    // lie wholly to the left, to the right and above, so no part of them may be written.
    TestEngine outside(9, 7);
    _pimb_gfx_circle_filled(outside.get(), outside.buf(), 9, 3, -20, 3);
    _pimb_gfx_circle_filled(outside.get(), outside.buf(), 9, 3, 40, 3);
    _pimb_gfx_circle_filled(outside.get(), outside.buf(), 9, 3, 4, -20);
    EXPECT_EQ(outside.count(9), 0);
}

TEST(PimblyDisc, LargeRadiusFillsTheWholePictureButTheLastColumn)
{
    TestEngine e(9, 7);
    _pimb_gfx_circle_filled(e.get(), e.buf(), 9, 50, 4, 3);
    // Eight of nine columns in all seven rows make 56. The count includes pixel 0, which a disc
    // does write, unlike the lines above.
    EXPECT_EQ(e.count(9), 8 * 7);
}

// A point, an angle in 1200ths of a turn, and where the point must end up.
struct RotateCase {
    int x, y, angle, rx, ry;
};

class PimblyRotate : public testing::TestWithParam<RotateCase> {};

TEST_P(PimblyRotate, ReducesTheAngleAndFlipsY)
{
    const RotateCase& c = GetParam();
    _pimb_table_init();
    // The rotation works in place through the pointers, so it is given copies and the shared case
    // stays unchanged.
    int x = c.x, y = c.y;
    _pimb_pixel_rotate(&x, &y, c.angle);
    EXPECT_EQ(x, c.rx);
    EXPECT_EQ(y, c.ry);
}

// 1200 and -2400 are whole turns and must act like angle 0, which shows that negative angles are
// reduced as well. Even at angle 0 the sign of y is turned, so 3 becomes -3.
INSTANTIATE_TEST_SUITE_P(Angles, PimblyRotate,
                         testing::Values(RotateCase{10, 3, 0, 10, -3},
                                         RotateCase{10, 3, 1200, 10, -3},
                                         RotateCase{10, 3, -2400, 10, -3},
                                         RotateCase{-7, -2, 0, -7, 2}));

// The first argument picks the coordinate, 0 for x and 1 for y, and the second is the number of
// steps from the start; step 0 is the start itself.
TEST(PimblyLineWalk, StopsAtTheEndOfItsLine)
{
    EXPECT_EQ(_pimb_line_xory_next_xy(0, 0, 3, 4, 20, 9), 3);
    EXPECT_EQ(_pimb_line_xory_next_xy(1, 0, 3, 4, 20, 9), 4);
    /* Step two of the line (1, 1) → (6, 3) drawn above is (3, 2). */
    EXPECT_EQ(_pimb_line_xory_next_xy(0, 2, 1, 1, 6, 3), 3);
    EXPECT_EQ(_pimb_line_xory_next_xy(1, 2, 1, 1, 6, 3), 2);
    // The line has only five steps, so 500 is held at its end (6, 3) and does not run on beyond
    // it.
    EXPECT_EQ(_pimb_line_xory_next_xy(0, 500, 1, 1, 6, 3), 6);
    EXPECT_EQ(_pimb_line_xory_next_xy(1, 500, 1, 1, 6, 3), 3);
}

// Legs of 3 and 4 give exactly 5, legs of 1 and 1 give 1.41, which is cut to 1, and a line without
// length gives 0.
TEST(PimblyLineLength, TruncatesTheDistance)
{
    EXPECT_EQ(_pimb_line_length(0, 3, 4, 0), 5);
    EXPECT_EQ(_pimb_line_length(0, 1, 1, 0), 1);
    EXPECT_EQ(_pimb_line_length(5, 5, 5, 5), 0);
}
