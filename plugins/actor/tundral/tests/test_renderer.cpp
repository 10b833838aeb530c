/*
 * Checks a music visualiser's drawing steps one by one by calling its internal functions on the
 * renderer's private state. Expected results come from plain reimplementations, such as the table
 * blur and the field formulas, or from pixels and colours worked out by hand. Tests build their
 * own TundralRenderer, run a step on priv->image or the palette, and read the result back through
 * at(), lit_pixels() or memcmp. Lines keep the brighter index, so pictures must be cleared between
 * drawings that are compared. The sine and cosine tables are reached without a renderer and follow
 * the width last drawn.
 */
#include "fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

// Builds an effect with only the waveform fields set; the braces zero the rest. Colour 255 is the
// highest index, so tests can compare lit pixels with exactly 255.
TundralEffect make_effect(int mode, int shift, int amplitude = 10)
{
    // The empty braces matter: fields not assigned below would otherwise hold indeterminate
    // values.
    TundralEffect effect{};
    effect.spectrum_amplitude = amplitude;
    effect.spectrum_colour = 255;
    effect.spectrum_mode = mode;
    effect.spectrum_shift = shift;
    return effect;
}

/* The blur as plainly stated: neighbours at or past the end of the picture contribute nothing. */
std::vector<uint8_t> reference_blur(const std::vector<uint8_t>& image, const TundralFieldEntry* field,
                                    int width, int height)
{
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Indexes beyond the last pixel read as 0, which is what the zero tail gives the real walks
    // without a bounds check.
    auto pixel = [&](std::size_t index) -> uint32_t { return index < size ? image[index] : 0; };
    std::vector<uint8_t> out(size);
    for (std::size_t k = 0; k < size; k++) {
        // An entry packs the source column in the high 16 bits of coord and the row in the low 16.
        const std::size_t ix = field[k].coord >> 16;
        const std::size_t iy = field[k].coord & 0xffff;
        const uint32_t w = field[k].weight;
        const std::size_t p = ix + static_cast<std::size_t>(width) * iy;
        // The weight bytes from high to low belong to the pixel itself, its right neighbour, the
        // one below and the one below right. In the last column p + 1 is really the first pixel of
        // the next row, so the result is right only because such entries carry zero weight there.
        const uint32_t sum = (w >> 24) * pixel(p) + ((w >> 16) & 255) * pixel(p + 1)
                             + ((w >> 8) & 255) * pixel(p + width)
                             + (w & 255) * pixel(p + width + 1);
        // With weights summing to 249 the largest sum is 249 * 255 = 63495, and 63495 >> 8 = 248,
        // so the cast to a byte loses nothing.
        out[k] = static_cast<uint8_t>(sum >> 8);
    }
    return out;
}

// Pairs a walk with the label printed when its output differs from the reference.
struct NamedWalk {
    const char* name;
    TundralBlurWalk walk;
};

/* Every walk this machine can run: each must give the plain table walk's bytes. */
std::vector<NamedWalk> blur_walks()
{
    // The portable walk is always in the list. The AVX2 getter returns null when that walk cannot
    // be used, and then it is left out rather than failing the test.
    std::vector<NamedWalk> walks{{"portable", _tund_blur_walk_portable}};
    if (TundralBlurWalk avx2 = _tund_blur_walk_avx2())
        walks.push_back({"avx2", avx2});
    return walks;
}

/* A picture with the zero tail the walks may read into. */
std::vector<uint8_t> with_tail(const std::vector<uint8_t>& picture, int width)
{
    // The picture keeps its place at the front; only the added tail is zero. A walk reads up to
    // index size + width for an entry at the last pixel, so passing the bare picture could read
    // past the vector.
    std::vector<uint8_t> buffer(picture);
    buffer.resize(picture.size() + tundral_image_tail(width), 0);
    return buffer;
}

// Collects the non-zero pixels row by row, left to right. Because the order depends only on the
// picture, two results can be compared directly as vectors.
std::vector<std::pair<int, int>> lit_pixels(TundralRenderer& r)
{
    std::vector<std::pair<int, int>> lit;
    for (int y = 0; y < r.height(); y++)
        for (int x = 0; x < r.width(); x++)
            if (r.at(x, y))
                lit.emplace_back(x, y);
    return lit;
}

} // namespace

// One hand-worked palette entry: the colour that a scheme must give for an index.
struct SchemeValue {
    int scheme;
    int entry;
    uint8_t red, green, blue;
};

// Each scheme climbs along one colour vector up to entry 127 and adds a second from entry 128. In
// scheme 1, entry 64 gives red 2 * 64 = 128, and entry 200 gives blue 2 * (200 - 128) = 144.
TEST(TundralColours, SchemesFollowTheirTwoColourVectors)
{
    TundralRenderer r(32, 32);
    const SchemeValue cases[] = {
        {0, 0, 0, 0, 0},        {0, 100, 100, 100, 100}, {0, 255, 254, 254, 254},
        {1, 64, 128, 96, 0},    {1, 200, 254, 226, 144}, {1, 255, 254, 254, 254},
        {2, 127, 0, 127, 254},  {2, 255, 0, 254, 254},   {3, 130, 0, 254, 129},
        {4, 50, 100, 0, 0},     {4, 255, 254, 127, 127},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << " entry " << c.entry);
        const uint8_t* rgb = r.priv->schemes[c.scheme][c.entry];
        EXPECT_EQ(rgb[0], c.red);
        EXPECT_EQ(rgb[1], c.green);
        EXPECT_EQ(rgb[2], c.blue);
    }
    // The second vector starts from zero at entry 128, so both halves must meet in the same
    // colour, with no jump in the middle of the palette.
    for (int s = 0; s < TUNDRAL_SCHEME_COUNT; s++)
        EXPECT_EQ(0, std::memcmp(r.priv->schemes[s][127], r.priv->schemes[s][128], 3)) << s;
}

TEST(TundralColours, PaletteBlendsTwoSchemesByWeight)
{
    TundralRenderer r(32, 32);
    // The pointer is taken once, before the colours change, so the loop also relies on the palette
    // being updated in place.
    const KalColor* colors = kal_palette_get_colors(r.priv->palette);
    const int old_scheme = 1;
    const int new_scheme = 4;
    for (int weight : {0, 256, 128}) {
        SCOPED_TRACE(weight);
        _tund_change_color(r.priv, old_scheme, new_scheme, weight);
        for (int i = 0; i < 256; i++) {
            const uint8_t* from = r.priv->schemes[old_scheme][i];
            const uint8_t* to = r.priv->schemes[new_scheme][i];
            const uint8_t got[3] = {colors[i].r, colors[i].g, colors[i].b};
            for (int k = 0; k < 3; k++) {
                // Weight 0 is purely the old scheme, 256 purely the new one, and 128 their mean
                // rounded down. An odd sum such as 100 + 25 must give 62.
                int expected = weight == 0     ? from[k]
                               : weight == 256 ? to[k]
                                               : (to[k] + from[k]) / 2;
                ASSERT_EQ(got[k], expected) << "entry " << i << " channel " << k;
            }
        }
    }
    EXPECT_EQ(colors[200].g, 149); /* half-way between green 226 of scheme 1 and 72 of 4 */
}

// Runs its tests once for each width and height pair in the Sizes list below.
class TundralFieldSizes : public testing::TestWithParam<std::pair<int, int>> {};

// The blur walks do not check neighbours, so the tables must keep them within bounds. The source
// cell lies in the picture, and an entry in the last column or row gives no weight to the right or
// lower neighbours. The sum of 249, below 256, makes the picture fade.
TEST_P(TundralFieldSizes, EveryEntryStaysInThePictureWithWeightsSumming249)
{
    const auto [width, height] = GetParam();
    TundralRenderer r(width, height);
    for (int f = 0; f < TUNDRAL_FIELD_COUNT; f++) {
        const TundralFieldEntry* field = r.field(f);
        for (std::size_t k = 0; k < r.pixels(); k++) {
            const uint32_t ix = field[k].coord >> 16;
            const uint32_t iy = field[k].coord & 0xffff;
            const uint32_t w = field[k].weight;
            const uint32_t w00 = w >> 24, w10 = (w >> 16) & 255, w01 = (w >> 8) & 255,
                           w11 = w & 255;
            ASSERT_EQ(w00 + w10 + w01 + w11, 249u) << "field " << f << " entry " << k;
            ASSERT_LT(ix, static_cast<uint32_t>(width)) << "field " << f << " entry " << k;
            ASSERT_LT(iy, static_cast<uint32_t>(height)) << "field " << f << " entry " << k;
            if (ix == static_cast<uint32_t>(width) - 1) {
                ASSERT_EQ(w10 + w11, 0u) << "field " << f << " entry " << k;
            }
            if (iy == static_cast<uint32_t>(height) - 1) {
                ASSERT_EQ(w01 + w11, 0u) << "field " << f << " entry " << k;
            }
        }
    }
}

// Compares each available walk, and then the renderer's own blur, byte for byte with the reference
// on random pictures. The constant seed makes a failure repeatable.
TEST_P(TundralFieldSizes, BlurMatchesThePlainTableWalkOnEveryField)
{
    const auto [width, height] = GetParam();
    TundralRenderer r(width, height);
    std::mt19937 rng(99);
    for (int f = 0; f < TUNDRAL_FIELD_COUNT; f++) {
        SCOPED_TRACE(f);
        std::vector<uint8_t> image(r.pixels());
        for (auto& p : image)
            p = static_cast<uint8_t>(rng());
        const auto expected = reference_blur(image, r.field(f), width, height);
        for (const auto& [name, walk] : blur_walks()) {
            // The walk gets a copy with the zero tail, while the reference works on the bare
            // picture; the output has no tail, so a walk must write exactly one byte per pixel.
            const auto src = with_tail(image, width);
            std::vector<uint8_t> out(r.pixels());
            walk(r.field(f), src.data(), out.data(), static_cast<std::size_t>(width), out.size());
            ASSERT_EQ(out, expected) << name;
        }
        // Now the same picture goes through _tund_blur. priv->image is read again after the call,
        // since that is where the blurred picture must be found.
        std::memcpy(r.priv->image, image.data(), image.size());
        _tund_blur(r.priv, f);
        ASSERT_EQ(0, std::memcmp(r.priv->image, expected.data(), expected.size()));
    }
}

// Width 33 leaves one column over after the groups of four that the AVX2 field row fills, so those
// sizes also check the entries at the end of a row.
INSTANTIATE_TEST_SUITE_P(Sizes, TundralFieldSizes,
                         testing::Values(std::make_pair(32, 32), std::make_pair(36, 40),
                                         std::make_pair(68, 44), std::make_pair(33, 31),
                                         std::make_pair(640, 400)));

/* The AVX2 rows against the plain entries: widths around the vector width of 4, pictures of
 * one or two rows, and rows of a 4K picture (the largest coordinates and the clamps). */
TEST(TundralFields, Avx2RowsGiveThePlainEntries)
{
    // A null pointer means there is no AVX2 version to compare, so the test is skipped instead of
    // passing without checking anything.
    const TundralFieldRow fast = _tund_field_row_avx2();
    if (!fast)
        GTEST_SKIP() << "no AVX2 on this processor";
    struct Size {
        int width, height;
        std::vector<int> rows; /* empty: every row */
    };
    const Size sizes[] = {{1, 1, {}},  {3, 2, {}},   {4, 1, {}},   {5, 7, {}},
                          {7, 5, {}},  {9, 48, {}},  {33, 31, {}}, {101, 64, {}},
                          {3840, 2160, {0, 1, 700, 1079, 1080, 1500, 2158, 2159}}};
    for (const Size& s : sizes) {
        std::vector<int> rows = s.rows;
        if (rows.empty()) {
            for (int y = 0; y < s.height; y++)
                rows.push_back(y);
        }
        for (int f = 0; f < TUNDRAL_FIELD_COUNT; f++) {
            for (int y : rows) {
                SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " field " << f
                                                << " row " << y);
                // Exactly one row long, so the function has no spare room to write beyond the
                // width.
                std::vector<TundralFieldEntry> row(static_cast<std::size_t>(s.width));
                const int done = fast(f, y, s.width, s.height, row.data());
                // The return value is the number of entries filled from the left, rounded down to
                // a multiple of 4: 7 gives 4, and 3 gives 0. The remaining columns are not filled
                // by this function, so the loop compares only the first ones.
                ASSERT_EQ(done, s.width / 4 * 4);
                for (int x = 0; x < done; x++) {
                    const TundralFieldEntry e = _tund_field_entry(f, x, y, s.width, s.height);
                    ASSERT_EQ(row[static_cast<std::size_t>(x)].coord, e.coord) << "x " << x;
                    ASSERT_EQ(row[static_cast<std::size_t>(x)].weight, e.weight) << "x " << x;
                }
            }
        }
    }
}

/* A few entries of each of the seven fields on a 64 x 48 picture, worked out from the fields'
 * formulas: the source point, clamped, then its cell and bilinear weights out of 249. */
TEST(TundralFields, EveryFieldTakesItsEntriesFromItsFormula)
{
    const int w = 64, h = 48;
    TundralRenderer r(w, h);
    // Cosine and sine of 0.002 radians, the slight turn that most of the fields apply about the
    // centre.
    const float cr = 0.999998f, sr = 0.0019999987f;
    const auto rho = [](double a, double b) { return std::sqrt(a * a + b * b); };
    // Gives the point that pixel (x, y) takes its value from. A factor below 1 reads nearer the
    // centre, so the picture appears to move outwards; above 1 it moves inwards. In field 0 with h
    // = 48 the factor is 1 at radius 12 and falls below 1 outside it. The mix of float and double
    // matters, because the weights are truncated later and a tiny difference can change one by 1.
    const auto source = [&](int f, int x, int y, double& sx, double& sy) {
        const float cx = static_cast<float>(x - w / 2), cy = static_cast<float>(y - h / 2);
        float u = cr * cx - sr * cy, v = sr * cx + cr * cy;
        double factor = 1;
        switch (f) {
        case 0: factor = 1 - (rho(u, v) - 0.25 * h) / 3000; break;
        case 1: factor = 1 + (rho(u, v) - 0.45 * h) / 6000; break;
        case 2: factor = 1 - (rho(u, v) - 0.25 * h) / 600; break;
        case 3: {
            // Here the turn varies with the distance from the centre, between 0.002 - 0.05 and
            // 0.002 + 0.05 radians, which gives rings turning in opposite directions.
            const double a = std::sin(rho(cx, cy) / 20) / 20 + 0.002;
            u = static_cast<float>(std::cos(a) * cx - std::sin(a) * cy);
            v = static_cast<float>(std::cos(a) * cy + std::sin(a) * cx);
            factor = 1 - (rho(u, v) - 0.25 * h) / 4000;
            break;
        }
        // The divisor runs from 1000 to 7000, so it cannot reach zero.
        case 4: factor = 1 - (rho(u, v) - 0.25 * h) / (3000 * std::sin(rho(cx, cy) / 5) + 4000); break;
        case 5: u = cx; v = cy; factor = 1.02; break;
        // cy is a whole number, so the small offset keeps the divisor away from zero on the middle
        // row.
        default: factor = 1 + 0.02 * std::cos(6 * std::atan(cx / (cy + 0.00001))); break;
        }
        // Clamping to exactly w - 1 and h - 1 leaves no fraction at the right and bottom edges,
        // which is why the weights of neighbours outside the picture come out as 0.
        sx = std::clamp(u * factor + w / 2, 0.0, w - 1.0);
        sy = std::clamp(v * factor + h / 2, 0.0, h - 1.0);
    };
    const std::pair<int, int> points[] = {{0, 0}, {5, 40}, {32, 24}, {33, 25}, {50, 10}, {63, 47}, {20, 30}, {45, 33}};
    int moved = 0;
    for (int f = 0; f < TUNDRAL_FIELD_COUNT; f++) {
        for (auto [x, y] : points) {
            double sx, sy;
            source(f, x, y, sx, sy);
            const int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
            const double fx = sx - ix, fy = sy - iy;
            // Splits 249 by the fractions, truncating at each step. For fx = 0.08 and fy = 0, a is
            // 19 (from 19.92), b and a_low are 0, and the pixel itself keeps 230. The last shares
            // are found by subtraction, so the four add up to 249 whatever the truncation loses.
            const int a = static_cast<int>(fx * 249);
            const int b = static_cast<int>((249 - a) * fy);
            const int a_low = static_cast<int>(a * fy);
            const uint32_t weight = static_cast<uint32_t>(249 - a - b) << 24 |
                                    static_cast<uint32_t>(a - a_low) << 16 |
                                    static_cast<uint32_t>(b) << 8 | static_cast<uint32_t>(a_low);
            const TundralFieldEntry& e = r.field(f)[y * w + x];
            EXPECT_EQ(e.coord, static_cast<uint32_t>(ix) << 16 | static_cast<uint32_t>(iy))
                << "field " << f << " at " << x << "," << y;
            EXPECT_EQ(e.weight, weight) << "field " << f << " at " << x << "," << y;
            // Counts entries whose source cell is not the pixel itself; without such entries a
            // field that never moved anything could pass. There are 7 * 8 = 56 entries in total.
            moved += ix != x || iy != y;
        }
    }
    EXPECT_GT(moved, 20); /* the points chosen do show each field's motion */
}

TEST(TundralFields, ZoomFieldTakesBilinearWeightsFromTheScaledPoint)
{
    TundralRenderer r(32, 32);
    // Field 5 scales by 1.02 about the centre (16, 16) without a turn: column 20 reads from 16 + 4
    // * 1.02 = 20.08.
    const TundralFieldEntry* zoom = r.field(5);
    const auto entry = [&](int x, int y) { return zoom[y * 32 + x]; };
    /* The centre maps onto itself; 20 maps to 20.08, a 19/249 share for the right neighbour. */
    EXPECT_EQ(entry(16, 16).coord, 16u << 16 | 16u);
    EXPECT_EQ(entry(16, 16).weight, 249u << 24);
    EXPECT_EQ(entry(20, 16).coord, 20u << 16 | 16u);
    EXPECT_EQ(entry(20, 16).weight, 230u << 24 | 19u << 16);
    /* Points that scale past the picture are clamped to its edges. */
    EXPECT_EQ(entry(0, 0).coord, 0u);
    // Column 31 scales to 16 + 15 * 1.02 = 31.3 and is held at 31; column 0 scales to -0.32 and is
    // held at 0.
    EXPECT_EQ(entry(31, 31).coord, 31u << 16 | 31u);
    EXPECT_EQ(entry(31, 31).weight, 249u << 24);
}

// Every entry is built by hand to point at the last pixel, index 1022, with weight on all four
// cells. The neighbours at 1023, 1055 and 1056 lie in the zero tail, so only 62 * 200 = 12400
// counts, and 12400 >> 8 = 48.
TEST(TundralBlur, NeighboursPastTheLastPixelContributeNothing)
{
    const int width = 33;
    const int height = 31;
    const std::size_t size = static_cast<std::size_t>(width * height);
    const uint32_t last = static_cast<uint32_t>(width - 1) << 16 | static_cast<uint32_t>(height - 1);
    const std::vector<TundralFieldEntry> field(size, {last, 62u << 24 | 62u << 16 | 62u << 8 | 63u});
    const auto src = with_tail(std::vector<uint8_t>(size, 200), width);
    for (const auto& [name, walk] : blur_walks()) {
        std::vector<uint8_t> out(size);
        walk(field.data(), src.data(), out.data(), static_cast<std::size_t>(width), size);
        EXPECT_EQ(out, std::vector<uint8_t>(size, 62 * 200 >> 8)) << name;
    }
}

// Where the four source pixels are equal, the blur is just a multiplication by 249 / 256 rounded
// down. Starting at 255, the three frames give 248, 241 and 234.
TEST(TundralBlur, SteadyPictureDecaysBy249Over256)
{
    TundralRenderer r(36, 40);
    std::memset(r.priv->image, 255, r.pixels());
    int expected = 255;
    for (int frame = 0; frame < 3; frame++) {
        _tund_blur(r.priv, 5);
        expected = expected * 249 >> 8;
        SCOPED_TRACE(frame);
        /* Zoom field: interior pixels read only from the steady picture. */
        for (int y = 2; y < 38; y++)
            for (int x = 2; x < 34; x++)
                ASSERT_EQ(r.at(x, y), expected) << x << "," << y;
    }
    EXPECT_EQ(expected, 234);
}

// A line's end points and the complete set of pixels it may light, in no particular order.
struct LineCase {
    const char* name;
    int x1, y1, x2, y2;
    std::vector<std::pair<int, int>> pixels;
};

// A line leaves out one of its ends, so a line of zero length draws nothing and joined segments
// need not plot the joint twice. Reversing a horizontal or shallow line gives the same pixels,
// with the end at the larger x left out. On the exact diagonal the row steps before the first
// plot, so (4, 4) gives (4, 5) first.
TEST(TundralLine, PlotsBresenhamStepsWithoutTheFarEnd)
{
    const LineCase cases[] = {
        {"zero length", 10, 10, 10, 10, {}},
        {"horizontal", 3, 5, 7, 5, {{3, 5}, {4, 5}, {5, 5}, {6, 5}}},
        {"horizontal reversed", 7, 5, 3, 5, {{3, 5}, {4, 5}, {5, 5}, {6, 5}}},
        {"shallow", 2, 2, 6, 4, {{2, 2}, {3, 3}, {4, 3}, {5, 4}}},
        {"shallow reversed", 6, 4, 2, 2, {{2, 2}, {3, 3}, {4, 3}, {5, 4}}},
        {"steep towards smaller x", 9, 3, 7, 7, {{9, 3}, {8, 4}, {8, 5}, {7, 6}}},
        {"diagonal", 4, 4, 7, 7, {{4, 5}, {5, 6}, {6, 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new renderer for each case starts with a dark picture, so no pixels of the previous
        // line are counted.
        TundralRenderer r(32, 32);
        _tund_line(r.priv, c.x1, c.y1, c.x2, c.y2, 200);
        std::set<std::pair<int, int>> expected(c.pixels.begin(), c.pixels.end());
        auto lit = lit_pixels(r);
        EXPECT_EQ((std::set<std::pair<int, int>>(lit.begin(), lit.end())), expected);
        for (const auto& [x, y] : lit)
            EXPECT_EQ(r.at(x, y), 200);
    }
}

// The line covers columns 4 and 5 and leaves out 6. Index 100 replaces the 10 but not the 250, so
// crossing lines do not darken each other.
TEST(TundralLine, KeepsTheBrighterIndex)
{
    TundralRenderer r(32, 32);
    r.at(4, 5) = 250;
    r.at(5, 5) = 10;
    _tund_line(r.priv, 4, 5, 6, 5, 100);
    EXPECT_EQ(r.at(4, 5), 250);
    EXPECT_EQ(r.at(5, 5), 100);
}

// Plotting is confined to columns 1 to w - 4 and rows 1 to h - 4, even when the end points lie far
// outside the picture.
TEST(TundralLine, NeverTouchesTheFirstRowAndColumnOrTheLastThree)
{
    for (auto [width, height] : {std::make_pair(32, 32), std::make_pair(36, 40)}) {
        TundralRenderer r(width, height);
        /* Lines through and along every border, including the edge rows themselves. */
        const int w = width, h = height;
        _tund_line(r.priv, -50, -40, w + 60, h + 70, 255);
        _tund_line(r.priv, w + 60, -40, -50, h + 70, 255);
        for (int edge : {0, 1, w - 4, w - 3, w - 2, w - 1})
            _tund_line(r.priv, edge, -10, edge, h + 10, 255);
        for (int edge : {0, 1, h - 4, h - 3, h - 2, h - 1})
            _tund_line(r.priv, -10, edge, w + 10, edge, 255);
        for (const auto& [x, y] : lit_pixels(r)) {
            ASSERT_GT(x, 0);
            ASSERT_GT(y, 0);
            ASSERT_LT(x, w - 3);
            ASSERT_LT(y, h - 3);
        }
        // The outermost permitted pixels must be lit; otherwise a line function that clipped too
        // much, or drew nothing, would pass the checks above.
        EXPECT_EQ(r.at(1, 5), 255);
        EXPECT_EQ(r.at(w - 4, 5), 255);
        EXPECT_EQ(r.at(5, h - 4), 255);
    }
}

// With silence the samples add no displacement, so only the offsets remain: 64 * 32 / 256 = 8 rows
// from the middle row 16. Mode 0 draws at 24, and mode 1 at both 8 and 24.
TEST(TundralWaveform, SilenceDrawsFlatLinesAtTheShiftOffsets)
{
    TundralRenderer r(32, 32);
    float pcm[1024] = {};
    /* Shift 64 is a quarter of the height: 8 rows at 32. */
    struct Case {
        int mode;
        std::set<int> rows;
    } cases[] = {{0, {24}}, {1, {8, 24}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Needed between modes because drawing never lowers a pixel; rows left from one mode would
        // show up in the next.
        r.clear();
        TundralEffect effect = make_effect(c.mode, 64);
        _tund_spectral(r.priv, &effect, pcm);
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) {
                /* Steps i = 0 .. 20 reach x = 23; x = 0 is never plotted. */
                bool on_line = c.rows.count(y) && x >= 1 && x <= 23;
                ASSERT_EQ(r.at(x, y), on_line ? 255 : 0) << x << "," << y;
            }
    }
}

TEST(TundralWaveform, SilenceInModeTwoAddsVerticalLinesAtTheShiftOffsets)
{
    TundralRenderer r(32, 32);
    float pcm[1024] = {};
    TundralEffect effect = make_effect(2, 64);
    _tund_spectral(r.priv, &effect, pcm);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            bool horizontal = (y == 8 || y == 24) && x >= 1 && x <= 23;
            // The vertical lines follow the same steps as the horizontal ones with the axes
            // exchanged. They therefore skip row 0 and end at 23 too.
            bool vertical = (x == 8 || x == 24) && y >= 1 && y <= 23;
            ASSERT_EQ(r.at(x, y), horizontal || vertical ? 255 : 0) << x << "," << y;
        }
}

// Shift 80 gives the radius 80 * 32 / 256 = 10 about (16, 16). The table angle starts at a quarter
// turn and advances by pi / 32 per index, covering one side, and the other is its mirror image.
// The checked pixels tell apart a closing line at index width - 4 = 28 from one at the last step.
TEST(TundralWaveform, PolarModesCloseAtTableIndexWidthMinusFour)
{
    TundralRenderer r(32, 32);
    float pcm[1024] = {};
    for (int mode : {3, 4}) {
        SCOPED_TRACE(mode);
        r.clear();
        TundralEffect effect = make_effect(mode, 80); /* radius 10 */
        _tund_spectral(r.priv, &effect, pcm);
        /* Index 28 lies at 1.375 pi: the closing line crosses the centre column at row
         * 16 - 9.24; the last step (index 24, 1.25 pi) ends lower, at row 16 - 7.07. */
        EXPECT_EQ(r.at(16, 6), 255);
        EXPECT_EQ(r.at(16, 8), 0);
        EXPECT_EQ(r.at(16, 26), 255); /* the first step starts straight below the centre */
        EXPECT_EQ(r.at(6, 16), 255);
        EXPECT_EQ(r.at(26, 16), 255);
        EXPECT_EQ(r.at(16, 16), 0);
    }
}

// In mode 3 a negative sample counts as zero, so a steady -0.5 must give the same picture as
// silence.
TEST(TundralWaveform, ModeThreeDrawsOnlyOutwardSwings)
{
    TundralRenderer r(32, 32);
    float quiet[1024] = {};
    float negative[1024];
    for (float& s : negative)
        s = -0.5f;
    TundralEffect effect = make_effect(3, 80);
    _tund_spectral(r.priv, &effect, quiet);
    // Copies the silent picture before clear() and the second drawing overwrite it.
    std::vector<uint8_t> silent(r.priv->image, r.priv->image + r.pixels());
    r.clear();
    _tund_spectral(r.priv, &effect, negative);
    EXPECT_EQ(0, std::memcmp(silent.data(), r.priv->image, r.pixels()));
}

TEST(TundralWaveform, ReactsToTheSamplesAndStaysInsideAtEveryWidth)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    /* Heap samples of exactly two channels, so a read past the right channel is caught. */
    std::vector<float> pcm(2 * TUNDRAL_PCM_SAMPLES);
    for (float& s : pcm)
        s = sample(rng);
    for (auto [width, height] :
         {std::make_pair(32, 32), std::make_pair(36, 40), std::make_pair(640, 400),
          std::make_pair(1024, 32), std::make_pair(2048, 64), std::make_pair(32, 36)}) {
        TundralRenderer r(width, height);
        for (int row = 0; row < TUNDRAL_EFFECT_COUNT; row++) {
            // Works on a copy, so raising the colour to 255 leaves the shared effect table as
            // other tests expect it.
            TundralEffect effect = _tund_effects[row];
            effect.spectrum_colour = 255;
            _tund_spectral(r.priv, &effect, pcm.data());
        }
        // The tables must match the picture just drawn. The sizes end with a drop from width 2048
        // to 32, so tables left from the wide picture would be noticed.
        EXPECT_EQ(_tund_tables_width(), width);
        EXPECT_GT(r.lit_count(), 0);
        for (const auto& [x, y] : lit_pixels(r)) {
            ASSERT_GT(x, 0);
            ASSERT_GT(y, 0);
            ASSERT_LT(x, width - 3);
            ASSERT_LT(y, height - 3);
        }
    }
}

// The widths go down and then up, so the tables must be rebuilt in both directions. A drawing call
// is what brings them up to date, so it comes before the tables are read.
TEST(TundralWaveform, AngleTablesFollowTheWidth)
{
    float pcm[1024] = {};
    TundralEffect effect = make_effect(4, 0);
    for (int width : {64, 32, 40}) {
        SCOPED_TRACE(width);
        TundralRenderer r(width, 32);
        _tund_spectral(r.priv, &effect, pcm);
        ASSERT_EQ(_tund_tables_width(), width);
        const float* c = _tund_cos_table();
        const float* s = _tund_sin_table();
        // The starting angle is a float just short of pi / 2, so its cosine is tiny but not zero;
        // comparing with 0 would fail.
        EXPECT_FLOAT_EQ(c[0], std::cos(1.570795f));
        EXPECT_FLOAT_EQ(s[0], 1.0f);
        /* Half-way along the table the angle is pi. */
        EXPECT_NEAR(c[width / 2], -1.0f, 1e-5);
        EXPECT_NEAR(s[width / 2], 0.0f, 1e-5);
        // The last three entries, from width - 3 on, hold zero instead of an angle's value; the
        // polar modes close at width - 4, the last real one.
        EXPECT_EQ(c[width - 3], 0.0f);
        EXPECT_EQ(s[width - 1], 0.0f);
    }
}

// The curve takes its position from a phase that each call advances by 64 and stores in the effect
// passed in. Silence or not, two calls on the same effect therefore draw different pictures.
TEST(TundralCurve, AdvancesItsPhaseAndMovesOnSilence)
{
    TundralRenderer r(64, 64);
    TundralEffect effect = _tund_effects[23];
    _tund_curve(r.priv, &effect);
    EXPECT_EQ(effect.curve_phase, _tund_effects[23].curve_phase + 64);
    auto first = lit_pixels(r);
    // Without clearing, the second list would also contain the first curve's pixels and differ for
    // the wrong reason.
    r.clear();
    _tund_curve(r.priv, &effect);
    EXPECT_EQ(effect.curve_phase, _tund_effects[23].curve_phase + 128);
    auto second = lit_pixels(r);
    EXPECT_FALSE(first.empty());
    EXPECT_FALSE(second.empty());
    EXPECT_NE(first, second);
}

// The picture is not cleared over the 40 frames of each effect, so one check at the end covers
// every position drawn. Blocks may reach column width - 3 and row height - 3, one further than
// lines.
TEST(TundralCurve, BlocksStayInsideThePicture)
{
    for (auto [width, height] :
         {std::make_pair(32, 32), std::make_pair(36, 40), std::make_pair(640, 400)}) {
        TundralRenderer r(width, height);
        for (int row = 0; row < TUNDRAL_EFFECT_COUNT; row++) {
            TundralEffect effect = _tund_effects[row];
            effect.curve_colour = 255;
            effect.curve_amplitude = 300; /* reaches past every border */
            for (int frame = 0; frame < 40; frame++)
                _tund_curve(r.priv, &effect);
        }
        EXPECT_GT(r.lit_count(), 0);
        for (const auto& [x, y] : lit_pixels(r)) {
            ASSERT_GE(x, 1);
            ASSERT_GE(y, 1);
            ASSERT_LE(x, width - 3);
            ASSERT_LE(y, height - 3);
        }
    }
}

TEST(TundralEffects, RandomEffectCopiesAWholeRowIncludingItsPhase)
{
    TundralRenderer r(32, 32);
    // The twin has the same seed as the renderer's generator and so predicts its draws. Loading an
    // effect must use exactly one draw, or the two fall out of step and later rows no longer
    // match.
    KalRandomContext* twin = kal_random_context_new(77);
    kal_random_context_set_seed(r.priv->random_context, 77);
    std::set<int> rows;
    for (int draw = 0; draw < 200; draw++) {
        TundralEffect effect{};
        _tund_load_random_effect(r.priv, &effect);
        const int row = static_cast<int>(kal_random_context_int(twin) % TUNDRAL_EFFECT_COUNT);
        ASSERT_EQ(0, std::memcmp(&effect, &_tund_effects[row], sizeof effect)) << row;
        rows.insert(row);
    }
    kal_random_context_free(twin);
    // Seeing more than 20 different rows in 200 draws shows that the choice is spread over the
    // table.
    EXPECT_GT(rows.size(), 20u);
}

// Sets the two schemes directly so the fade is known. Entry 64 must reach scheme 1's red 128 and
// green 96 by frame 33, and the counter then keeps running until the change at frame 100.
TEST(TundralFrame, SchemeFadesInOver33FramesThenChangesEvery100)
{
    TundralRenderer r(32, 32);
    const KalColor* colors = kal_palette_get_colors(r.priv->palette);
    r.priv->old_scheme = 0;
    r.priv->new_scheme = 1;
    for (int frame = 0; frame < 33; frame++)
        _tund_renderer(r.priv);
    EXPECT_EQ(colors[64].r, 128); /* scheme 1 fully faded in */
    EXPECT_EQ(colors[64].g, 96);
    EXPECT_EQ(r.priv->colour_frames, 33);

    for (int frame = 33; frame < 100; frame++)
        _tund_renderer(r.priv);
    // On the 100th frame the counter returns to 0, the scheme that was fading in becomes the old
    // one and a new one is picked, possibly the same. The effect counter is separate and runs on
    // to 100.
    EXPECT_EQ(r.priv->colour_frames, 0);
    EXPECT_EQ(r.priv->old_scheme, 1);
    EXPECT_GE(r.priv->new_scheme, 0);
    EXPECT_LE(r.priv->new_scheme, 4);
    EXPECT_EQ(r.priv->effect_frames, 100);
}

// Stops one frame short of the change first: 499 frames advance the phase by 499 * 64 and keep the
// effect. The 500th loads another row and sets the counter back to 0.
TEST(TundralFrame, EffectChangesEvery500FramesAndPhaseRuns)
{
    TundralRenderer r(32, 32);
    r.priv->effect = _tund_effects[3];
    for (int frame = 0; frame < 499; frame++)
        _tund_renderer(r.priv);
    EXPECT_EQ(r.priv->effect.curve_phase, _tund_effects[3].curve_phase + 499 * 64);
    EXPECT_EQ(r.priv->effect_frames, 499);
    _tund_renderer(r.priv);
    EXPECT_EQ(r.priv->effect_frames, 0);
    // The new effect is random, so matching one row is enough. The comparison includes the phase,
    // so the row must still be unadvanced when the frame ends.
    bool is_row = false;
    for (const auto& row : _tund_effects)
        is_row |= std::memcmp(&row, &r.priv->effect, sizeof row) == 0;
    EXPECT_TRUE(is_row);
}

TEST(TundralDisplay, CopiesRowsAtThePitchAndLeavesPaddingAlone)
{
    TundralRenderer r(32, 32);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            r.at(x, y) = static_cast<uint8_t>(x + 3 * y);
    // A pitch of 40 for 32 pixels leaves 8 padding bytes per row. The picture values go no higher
    // than 31 + 3 * 31 = 124, so they cannot be mistaken for the 0xee filling.
    const int pitch = 40;
    std::vector<uint8_t> surface(static_cast<std::size_t>(pitch) * 32, 0xee);
    _tund_display(r.priv, surface.data(), 32, 32, pitch);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < pitch; x++)
            ASSERT_EQ(surface[static_cast<std::size_t>(y * pitch + x)], x < 32 ? x + 3 * y : 0xee)
                << x << "," << y;
}
