// Drawing primitives: plots, lines, circles, shaded discs and the glowing ball.
#include "fixture.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <map>
#include <utility>

namespace {

using Points = std::map<std::pair<int, int>, int>; // (x, y) → times plotted

// The line walk step by step; points far outside any test picture are not recorded.
Points stepwise_line(int x0, int y0, int x1, int y1)
{
    Points pts;
    // The bound keeps the map small for lines a million steps long, while it lies well outside the
    // 64 by 48 picture compared here.
    auto record = [&pts](int x, int y) {
        if (std::abs(x) < 1000 && std::abs(y) < 1000)
            pts[{x, y}]++;
    };
    // The ends are widened before subtracting, so where long is wider than int, the difference of
    // distant ends cannot overflow.
    const long dx = std::labs(static_cast<long>(x1) - x0);
    const long dy = std::labs(static_cast<long>(y1) - y0);
    const int sx = x1 >= x0 ? 1 : -1;
    const int sy = y1 >= y0 ? 1 : -1;
    long s = 0;
    int x = x0, y = y0;
    // Equal extents take this steep branch. Identical ends also land here, since dy = 0 can reach
    // dx only when dx is 0 too.
    if (dy >= dx) {
        if (y0 == y1)
            return pts;
        // The sum is tested before the point is recorded, so a sideways step shows in the same
        // row. For (0,0)-(3,-10), s runs 0, 3, 6, 9, 12; the fifth point steps first and is
        // (1,-4), leaving s at 5.
        while (y != y1) {
            const bool step = s >= dy;
            if (step)
                x += sx;
            record(x, y);
            y += sy;
            s += dx - (step ? dy : 0);
        }
    } else {
        // Here the point is recorded before the sum is tested. For (0,0)-(10,3), s reaches 12
        // after the fourth point (3,0), so y moves and s drops to 2; the fifth point is (4,1). The
        // end point itself is not recorded.
        while (x != x1) {
            record(x, y);
            x += sx;
            s += dy;
            if (s >= dx) {
                y += sy;
                s -= dx;
            }
        }
    }
    return pts;
}

// What a set of plotted points leaves on a blank 8-bit picture.
std::vector<uint8_t> expected_picture(TestRecord& rec, const Points& pts, int c)
{
    std::vector<uint8_t> want(rec.surface.size(), 0);
    for (const auto& [p, n] : pts) {
        const auto [x, y] = p;
        // Strict on all four sides: a 64-wide picture with halfWidth 32 takes x from -31 to 31, so
        // column 0 and row 0 stay blank.
        if (-rec->halfWidth < x && x < rec->halfWidth && -rec->halfHeight < y &&
            y < rec->halfHeight) {
            // y points up, so larger y means an earlier row: with halfHeight 24, y = 23 falls in
            // row 1.
            uint8_t& b = want[static_cast<size_t>(rec->halfHeight - y) * rec->pitch +
                              (rec->halfWidth + x)];
            // Adding n * c at once and clamping equals n clamped additions as long as c is not
            // negative, which holds for the intensities 7 and 3 used below.
            b = static_cast<uint8_t>(std::min(255, b + n * c));
        }
    }
    return want;
}

TEST(Plot, AddsSaturatedAndClipsStrictlyInsideThePicture)
{
    TestRecord rec(20, 10);
    tracer_point_add(rec.get(), 9, 4, 100);
    tracer_point_add(rec.get(), 9, 4, 200);
    EXPECT_EQ(rec.at(9, 4), 255);
    tracer_point_add(rec.get(), 3, 2, -30);
    EXPECT_EQ(rec.at(3, 2), 0) << "a negative intensity never wraps";
    // Each of these points lies exactly on a half extent, just outside the strict bounds. The
    // count of one that follows is the pixel at (9,4), because (3,2) was left at 0.
    for (auto [x, y] : {std::pair{10, 0}, std::pair{-10, 0}, std::pair{0, 5}, std::pair{0, -5}})
        tracer_point_add(rec.get(), x, y, 50);
    EXPECT_EQ(rec.count_nonzero(), 1);
}

TEST(Plot, ThirtyTwoBitAddsToColourBytesOnly)
{
    TestRecord rec(20, 10, 32);
    // The fourth byte gets a value of its own to show that it is left alone, and the third starts
    // at 250 so that adding 40 must stop at 255.
    rec.at(-3, 1, 3) = 9;
    rec.at(-3, 1, 2) = 250;
    tracer_point_add_32(rec.get(), -3, 1, 40);
    EXPECT_EQ(rec.at(-3, 1, 0), 40);
    EXPECT_EQ(rec.at(-3, 1, 1), 40);
    EXPECT_EQ(rec.at(-3, 1, 2), 255);
    EXPECT_EQ(rec.at(-3, 1, 3), 9);
}

TEST(Line, IdenticalEndsPlotNothing)
{
    TestRecord rec(40, 40);
    droite(rec.get(), 3, 4, 3, 4, 100);
    EXPECT_EQ(rec.count_nonzero(), 0);
}

TEST(Line, HorizontalLineExcludesItsEndPoint)
{
    TestRecord rec(40, 40);
    droite(rec.get(), -5, 3, 5, 3, 100);
    // Ten pixels, from x = -5 to x = 4.
    EXPECT_EQ(rec.count_nonzero(), 10);
    EXPECT_EQ(rec.at(-5, 3), 100);
    EXPECT_EQ(rec.at(4, 3), 100);
    EXPECT_EQ(rec.at(5, 3), 0);
}

struct LineCase {
    int x0, y0, x1, y1;
};

// googletest finds this overload through the argument's namespace and prints the ends of a failing
// line instead of raw bytes.
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << "(" << c.x0 << "," << c.y0 << ")-(" << c.x1 << "," << c.y1 << ")";
}

class LineWalk : public ::testing::TestWithParam<LineCase> {};

// Lines are walked only where they can be seen; the points must be those of the whole walk.
TEST_P(LineWalk, PlotsTheVisiblePointsOfTheStepwiseWalk)
{
    const LineCase c = GetParam();
    TestRecord rec(64, 48);
    droite(rec.get(), c.x0, c.y0, c.x1, c.y1, 7);
    EXPECT_EQ(rec.surface, expected_picture(rec, stepwise_line(c.x0, c.y0, c.x1, c.y1), 7));
}

// The cases cover steep, flat, diagonal and vertical lines, ends hidden on one or both sides, ends
// about a million away, and a last line wholly outside, which must leave the picture blank.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineWalk,
    ::testing::Values(LineCase{0, 0, 10, 3}, LineCase{0, 0, -10, 3}, LineCase{0, 0, 3, -10},
                      LineCase{-4, 7, 5, -12}, LineCase{-20, -20, 20, 20},
                      LineCase{5, 5, 5, -30}, LineCase{-50, 3, 70, 9},
                      LineCase{2, 10, -3, 30}, LineCase{-700000, -3, 900000, 5},
                      LineCase{10, -1000000, -7, 1000000}, LineCase{40, 1, -1000, 1},
                      LineCase{-1000000, -900000, 1000000, 900000},
                      LineCase{100, 100, 200, 120}));

// The circle rule with every point recorded.
Points stepwise_circle(int x, int y, int r)
{
    Points pts;
    // i starts at -1 because the points use X = i + 1, so the first pass plots offset 0. For
    // radius 5, d runs -7, -5, 1, -5, 9 and the offsets are (0,5), (1,5), (2,4), (3,4), (4,3).
    int i = -1, Y = r, d = 3 - 2 * r;
    while (Y >= i) {
        const int Yn = d >= 0 ? Y - 1 : Y;
        const int X = i + 1;
        // Eight mirrored points per pass. When an offset is 0 the mirrors coincide and their
        // counts add up, which is why the map keeps counts.
        for (auto [a, b] : {std::pair{X, Yn}, std::pair{Yn, X}})
            for (int sa : {1, -1})
                for (int sb : {1, -1})
                    pts[{x + sa * a, y + sb * b}]++;
        // This must run before i and Y move on, as it uses their values from the start of the
        // pass.
        d += d < 0 ? 4 * i + 6 : 4 * i - 4 * Y + 10;
        i = X;
        Y = Yn;
    }
    return pts;
}

TEST(Circle, RadiusZeroAddsTwiceToTheFourNeighboursOnly)
{
    // With r = 0, d starts at 3, so Yn becomes -1 and the single pass plots (0,±1) and (±1,0)
    // twice each: 2 * 10 = 20, with the centre untouched.
    TestRecord rec(20, 20);
    cercle(rec.get(), 2, 3, 0, 10);
    EXPECT_EQ(rec.at(2, 3), 0);
    EXPECT_EQ(rec.at(1, 3), 20);
    EXPECT_EQ(rec.at(3, 3), 20);
    EXPECT_EQ(rec.at(2, 2), 20);
    EXPECT_EQ(rec.at(2, 4), 20);
    EXPECT_EQ(rec.count_nonzero(), 4);
}

TEST(Circle, SkippingHiddenCirclesChangesNothingVisible)
{
    TestRecord rec(64, 48);
    // The half extents are 32 and 24, so the corners lie 40 from the centre, between radii 39 and
    // 41. The circle at -45 with radius 14 just reaches the visible column -31, the one at y = 30
    // with radius 7 just reaches row 23, and radius 300 surrounds the picture.
    for (auto [x, y, r] : {std::tuple{0, 0, 5}, std::tuple{0, 0, 30}, std::tuple{0, 0, 39},
                           std::tuple{0, 0, 41}, std::tuple{40, 10, 12}, std::tuple{-45, 0, 14},
                           std::tuple{20, -20, 300}, std::tuple{0, 30, 7}}) {
        rec.clear();
        cercle(rec.get(), x, y, r, 3);
        ASSERT_EQ(rec.surface, expected_picture(rec, stepwise_circle(x, y, r), 3))
            << x << "," << y << " r " << r;
    }
}

TEST(Boule, RadiusZeroAddsNothingAtEitherDepth)
{
    for (int bits : {8, 32}) {
        TestRecord rec(20, 20, bits);
        boule(rec.get(), 0, 0, 0, 200);
        EXPECT_EQ(rec.count_nonzero(), 0) << bits;
    }
}

TEST(Boule, DiscIsBrightestNearTheCentre)
{
    TestRecord rec(64, 64);
    boule(rec.get(), 0, 0, 12, 200);
    EXPECT_GT(rec.at(1, 0), rec.at(6, 0));
    EXPECT_GT(rec.at(6, 0), rec.at(11, 0));
    EXPECT_EQ(rec.at(20, 0), 0);
}

// The summed disc against the ring-by-ring definition on a noisy, odd-sized picture (so that
// saturation, clipping at every edge and the fourth byte at 32 bits all show), at both depths.
TEST(Boule, GivesTheBytesOfItsRings)
{
    struct Case {
        int x, y, r, c;
    };
    // Discs inside, across each edge and far larger than the picture, with an intensity above a
    // byte (400) and a negative one (-90).
    const Case cases[] = {
        {0, 0, 8, 200},       {3, -2, 9, 255},    {-40, 20, 30, 90},  {50, 0, 25, 400},
        {0, -35, 60, 120},    {-60, 31, 17, 50},  {0, 0, 300, 160},   {200, 0, 150, 255},
        {10, 5, 2048, 120},   {1, 2, 7, 255},     {0, 0, 5000, 100},  {-55, -30, 100, -90},
    };
    for (int bits : {8, 32}) {
        TestRecord want(131, 75, bits);
        TestRecord got(131, 75, bits);
        for (const Case& k : cases) {
            // Reseeding for each disc makes a failing case independent of those before it. The top
            // byte of the state is used because the low bits of such a generator repeat quickly.
            uint32_t seed = 12345;
            for (uint8_t& b : want.surface) {
                seed = seed * 1664525u + 1013904223u;
                b = static_cast<uint8_t>(seed >> 24);
            }
            got.surface = want.surface;
            boule_rings(want.get(), k.x, k.y, k.r, k.c);
            boule(got.get(), k.x, k.y, k.r, k.c);
            ASSERT_EQ(got.surface, want.surface)
                << bits << " bits, disc at " << k.x << "," << k.y << " r " << k.r << " c " << k.c;
        }
    }
}

// Shapes kept and drawn band by band, the later bands first, against drawing each at once: lines
// of every slope and reach, circles, discs (stamped and ring by ring), balls and a fill, on a
// noisy picture with padded rows at both depths.
TEST(Shapes, BandsDrawTheBytesOfEachShapeInTurn)
{
    constexpr int W = 90, H = 61;
    // A fill hides what came before it: the runs with one end in it.
    auto draw_all = [](MorivPrivate* priv, bool fill) {
        droite(priv, -50, -40, 60, 35, 90);
        droite(priv, 3, -100, -7, 100, 200);
        droite(priv, -2000, 5, 3000, -9, 70);
        cercle(priv, 10, 12, 20, 60);
        cercle_32(priv, -30, -25, 4, 255);
        cercle(priv, 5, -3, 52, 30); // around the middle bands, crossing the outer ones
        boule(priv, 0, 0, 26, 300);
        boule(priv, 40, -28, 9, 180);
        boule(priv, -20, 10, 5, 250);
        ball(priv, 15, -5, 18, 250);
        boule(priv, -35, 25, 12, 120);
        ball(priv, -40, 29, 7, 250);
        droite(priv, 44, 30, -44, -30, 40);
        if (fill) {
            moriv_fill(priv, 200);
            ball(priv, -10, 8, 9, 50);
        }
    };
    // Neighbouring entries bound one band, the end row excluded. Single-row bands are tried at the
    // top, at the middle row 30 and at the bottom row 60.
    const std::vector<std::vector<int>> splits = {
        {0, H}, {0, 1, H}, {0, 30, 31, H}, {0, 12, 40, H - 1, H}};
    for (int bits : {8, 32}) {
        const int pitch = W * bits / 8 + 4;
        TestRecord want(W, H, bits, pitch);
        TestRecord got(W, H, bits, pitch);
        for (const auto& split : splits) {
            for (bool fill : {false, true}) {
                uint32_t seed = 99;
                for (uint8_t& b : want.surface) {
                    seed = seed * 1664525u + 1013904223u;
                    b = static_cast<uint8_t>(seed >> 25); // below 128: sums saturate only sometimes
                }
                got.surface = want.surface;
                draw_all(want.get(), fill);
                // Between the two switches the calls are kept in a list instead of drawn; the
                // other record draws at once.
                moriv_shapes_record(got.get(), true);
                draw_all(got.get(), fill);
                moriv_shapes_record(got.get(), false);
                // Thirteen calls, or fifteen with the fill and the ball after it. The exact size
                // also shows that the list does not grow from one pass to the next.
                ASSERT_EQ(got->shapes->size(), fill ? 15u : 13u);
                // The unsigned index is tested and then decremented, so it counts down to 0
                // without wrapping. For {0, 12, 40, 60, 61} the bands start at 60, 40, 12 and 0.
                for (size_t band = split.size() - 1; band-- > 0;)
                    moriv_shapes_draw(got.get(), split[band], split[band + 1]);
                ASSERT_EQ(got.surface, want.surface)
                    << bits << " bits, first split at " << split[1] << (fill ? ", fill" : "");
            }
        }
    }
}

TEST(Ball, RadiusBelowOneDrawsNothingAndLargeRadiiClampTo511)
{
    TestRecord rec(64, 48);
    ball(rec.get(), 0, 0, 0, 250);
    EXPECT_EQ(rec.count_nonzero(), 0);

    ball(rec.get(), 10, 5, 511, 250);
    // A copy of the pixels, not a reference, so it survives the clear below.
    const auto at511 = rec.surface;
    EXPECT_GT(rec.count_nonzero(), 0);
    rec.clear();
    ball(rec.get(), 10, 5, 5000, 250);
    EXPECT_EQ(rec.surface, at511);
}

TEST(Ball, ScaledMapsSpanTheBigBall)
{
    TestRecord rec(32, 32);
    EXPECT_EQ(rec->scaledBalls[1][0], 0);
    EXPECT_EQ(rec->scaledBalls[1][1], 0);
    // Both nonzero map values here fit column * 1024 / (row + 1): 2 * 1024 / 4 = 512 and 1022 *
    // 1024 / 1024 = 1022.
    EXPECT_EQ(rec->scaledBalls[3][2], 512);
    EXPECT_EQ(rec->scaledBalls[1023][1022], 1022);
    EXPECT_EQ(rec->bigBall[512 * 1024 + 512], 255) << "brightest at the centre";
}

} // namespace
