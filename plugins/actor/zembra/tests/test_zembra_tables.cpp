// The interference tables, the half-circle tables and the palettes.
#include "zembra_fixture.hpp"

#include <numbers>

namespace zembra::test {
namespace {

// Recomputes the lookup tables and palettes from their formulas and compares them with what the
// actor stored. A resize event builds the tables and a plasma_effect event rewrites the palette,
// so each test sends its event before reading the record. Some cells are checked against formulas
// written out here, while the full sweep uses the actor's own helpers and so tests how the build
// fills the cells.
constexpr double kPi = std::numbers::pi;

// The low byte of the truncated value, written out independently of the actor's helper.
uint8_t wrapped_byte(double value)
{
    // fmod brings huge tangent values into range before the integer cast and keeps the sign, then
    // the mask wraps negatives: 300.9 gives 44 and -3.7 gives 253.
    return static_cast<uint8_t>(static_cast<long long>(std::fmod(std::trunc(value), 256.0)) & 0xff);
}

struct Cell {
    int row, column;
};

TEST_F(ZembraTest, InterferenceTablesHoldTheFormulaAtChosenCells)
{
    resize(40, 36);
    // h is half the table width and serves both axes, so the pattern is centred on row 40 although
    // the table has 72 rows.
    const int tw = 80, th = 72, h = 40;
    for (Cell cell : {Cell{0, 0}, Cell{40, 40}, Cell{71, 79}, Cell{10, 65}, Cell{50, 3},
                      Cell{39, 41}}) {
        SCOPED_TRACE(::testing::Message() << "row " << cell.row << " column " << cell.column);
        const double di = cell.row - h, dj = cell.column - h;
        const double a = kPi / (th * th + tw * tw) * (di * di + dj * dj);
        const double v1 = std::tan(a) * 40 + std::tan(std::tan(a * 1500)) +
                          std::sqrt(std::exp(a) * 10) + std::sin(a * 10);
        const double v2 = std::sqrt(a * 14) + std::sin(std::exp(a * 35) * 120) +
                          std::log(std::cos(a * a) + std::exp(a * 8)) +
                          std::tan(std::exp(a * 40) * 150) / 6;
        EXPECT_EQ(priv->table1[cell.row * tw + cell.column], wrapped_byte(v1));
        EXPECT_EQ(priv->table2[cell.row * tw + cell.column], wrapped_byte(v2));
    }
    // At the centre a is 0: √10 for table1, and sin 120 + log 2 + tan 150 / 6 for table2.
    EXPECT_EQ(priv->table1[40 * tw + 40], 3);
    EXPECT_EQ(priv->table2[40 * tw + 40], wrapped_byte(std::sin(120.0) + std::log(2.0) +
                                                       std::tan(150.0) / 6));
}

struct TableSize {
    int width, height;
};

class ZembraTableBuild : public ZembraTest, public ::testing::WithParamInterface<TableSize> {};

// The build shares work between cells at the same distance from the centre; every cell must
// still hold exactly its own evaluation.
TEST_P(ZembraTableBuild, EveryCellEqualsItsOwnEvaluation)
{
    const TableSize size = GetParam();
    resize(size.width, size.height);
    // Half the width is the centre for rows as well. For 32 by 200 the table is 64 by 400 and h is
    // 32, so row offsets run from -32 to 367.
    const int tw = 2 * size.width, th = 2 * size.height, h = tw / 2;
    for (int i = 0; i < th; ++i) {
        for (int j = 0; j < tw; ++j) {
            // Widened to 64 bits before multiplying, so the squared distance can't overflow an
            // int.
            const int64_t d = int64_t(i - h) * (i - h) + int64_t(j - h) * (j - h);
            const double a = zembra_table_angle(tw, th, d);
            ASSERT_EQ(priv->table1[i * tw + j], zembra_table1_value(a)) << i << "," << j;
            ASSERT_EQ(priv->table2[i * tw + j], zembra_table2_value(a)) << i << "," << j;
        }
    }
}

// Wide, square, odd and tall-narrow tables (the last has more distinct distances than cells).
INSTANTIATE_TEST_SUITE_P(Sizes, ZembraTableBuild,
                         ::testing::Values(TableSize{64, 40}, TableSize{36, 36}, TableSize{37, 29},
                                           TableSize{32, 200}));

TEST_F(ZembraTest, HalfCircleTablesRunFromBottomThroughLeftToTop)
{
    resize(64, 40);
    for (int i : {0, 1, 16, 32, 63}) {
        // The angle starts about π/2 and covers half a turn over the 64 entries: entry 32 is at π,
        // where the cosine is -1, and entry 63 stops one step short of 3π/2.
        const double angle = i / 64.0 * kPi + 1.5707963705062866;
        EXPECT_EQ(priv->cos_table.values[i], static_cast<float>(std::cos(angle))) << i;
        EXPECT_EQ(priv->sin_table.values[i], static_cast<float>(std::sin(angle))) << i;
    }
    EXPECT_NEAR(priv->sin_table.values[0], 1.0f, 1e-6f);
    EXPECT_NEAR(priv->cos_table.values[32], -1.0f, 1e-6f);
}

struct PaletteCase {
    int effect;
    KalColor first;
};

class ZembraPalette : public ZembraTest, public ::testing::WithParamInterface<PaletteCase> {};

TEST_P(ZembraPalette, FollowsThePlasmaEffect)
{
    const PaletteCase c = GetParam();
    set("plasma_effect", c.effect ? "1" : "0");
    const KalColor* colors = kal_palette_get_colors(act_zembra_palette(plugin()));
    EXPECT_EQ(colors[0].r, c.first.r);
    EXPECT_EQ(colors[0].g, c.first.g);
    EXPECT_EQ(colors[0].b, c.first.b);
    for (int i : {1, 4, 100, 255}) {
        // The 256 entries span 6π, three full turns of each wave.
        const double u = i / 256.0 * 6 * kPi;
        // i / 4 is an integer division, so with the effect on the extra term changes every fourth
        // entry: 0 for i = 1, sin 1 for i = 4. At entry 0 red is 127 with the effect and 27
        // without.
        const double red = c.effect ? std::sin(double(i / 4)) + u : u - 0.8939831563049628;
        EXPECT_EQ(colors[i].r, uint8_t((std::sin(red) + 1) * 127)) << i;
        EXPECT_EQ(colors[i].g, uint8_t((std::sin(u + 0.9746351572706857) + 1) * 127)) << i;
        EXPECT_EQ(colors[i].b, uint8_t((std::cos(u + 0.99952109184891) + 1) * 127)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Effects, ZembraPalette,
                         ::testing::Values(PaletteCase{0, {27, 232, 195, 0}},
                                           PaletteCase{1, {127, 232, 195, 0}}));

TEST_F(ZembraTest, SwitchingTheEffectRewritesThePaletteAtOnceAndTheTableNextFrame)
{
    resize(48, 40);
    set("plasma_effect", "0");
    // The other modes are still zero from init, so the frame is the plasma alone and can be
    // compared with plasma_at().
    hold_clock(2000);
    draw();
    EXPECT_EQ(frame(), plasma_at(2000));
    const std::vector<uint8_t> first = frame();

    set("plasma_effect", "1");
    EXPECT_EQ(kal_palette_get_colors(priv->palette)[0].r, 127);
    EXPECT_EQ(frame(), first) << "the surface waits for the next frame";

    // Pinned to the same clock again, so the two frames can differ only through the table that
    // plasma_effect selects.
    hold_clock(2000);
    draw();
    EXPECT_EQ(frame(), plasma_at(2000));
    EXPECT_NE(frame(), first);
}

} // namespace
} // namespace zembra::test
