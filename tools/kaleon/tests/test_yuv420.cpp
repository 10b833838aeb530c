// 4:2:0 frames for the encoder: the matrix's values for known colours, black padding of odd
// sides, and the AVX2 path byte for byte against the plain one.
#include "yuv420.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace kaleon_cli;

namespace {

struct Colour {
    int r, g, b;
};

// The limited-range BT.601 values, straight from the matrix in floating point.
double luma_of(Colour c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }
double y_of(Colour c) { return 16 + 219.0 / 255 * luma_of(c); }
double cb_of(Colour c) { return 128 + 224.0 / 255 * (c.b - luma_of(c)) / 1.772; }
double cr_of(Colour c) { return 128 + 224.0 / 255 * (c.r - luma_of(c)) / 1.402; }

// width × height pixels as the surfaces hold them (bytes blue, green, red, alpha) with a pitch
// wider than the row, so that a converter that ignores it reads the wrong bytes.
struct Surface {
    int width, height, pitch;
    std::vector<uint8_t> bytes;

    Surface(int w, int h) : width(w), height(h), pitch(4 * w + 12), bytes(pitch * h, 0x5a) {}
    void set(int x, int y, Colour c, int alpha = 255)
    {
        uint8_t* p = &bytes[static_cast<std::size_t>(y) * pitch + 4 * x];
        p[0] = static_cast<uint8_t>(c.b);
        p[1] = static_cast<uint8_t>(c.g);
        p[2] = static_cast<uint8_t>(c.r);
        p[3] = static_cast<uint8_t>(alpha);
    }
    void fill(Colour c)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                set(x, y, c);
    }
};

Yuv420Frame convert(const Surface& s, bool reference = false)
{
    Yuv420Frame frame;
    (reference ? yuv420_from_bgra_reference : yuv420_from_bgra)(s.bytes.data(), s.pitch, s.width,
                                                                 s.height, frame);
    return frame;
}

TEST(Yuv420, KnownColoursGetTheMatrixValues)
{
    struct Case {
        Colour colour;
        int y, cb, cr; // as broadcast engineers know them
    };
    for (const Case& c : {Case{{0, 0, 0}, 16, 128, 128}, Case{{255, 255, 255}, 235, 128, 128},
                          Case{{128, 128, 128}, 126, 128, 128}, Case{{255, 0, 0}, 81, 90, 240},
                          Case{{0, 255, 0}, 145, 54, 34}, Case{{0, 0, 255}, 41, 240, 110},
                          Case{{255, 255, 0}, 210, 16, 146}, Case{{0, 255, 255}, 170, 166, 16}}) {
        // 40 × 2: one run of the fast path and a tail of the plain one.
        Surface surface(40, 2);
        surface.fill(c.colour);
        Yuv420Frame frame = convert(surface);
        const Colour k = c.colour;
        const int y = static_cast<int>(std::lround(y_of(k)));
        const int cb = static_cast<int>(std::lround(cb_of(k)));
        const int cr = static_cast<int>(std::lround(cr_of(k)));
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(cb, c.cb);
        EXPECT_EQ(cr, c.cr);
        for (int x = 0; x < 40; ++x) {
            EXPECT_EQ(frame.y()[x], y) << k.r << "," << k.g << "," << k.b << " x " << x;
            EXPECT_EQ(frame.y()[40 + x], y) << k.r << "," << k.g << "," << k.b << " x " << x;
        }
        for (int x = 0; x < 20; ++x) {
            EXPECT_EQ(frame.cb()[x], cb) << k.r << "," << k.g << "," << k.b << " x " << x;
            EXPECT_EQ(frame.cr()[x], cr) << k.r << "," << k.g << "," << k.b << " x " << x;
        }
    }
}

// Each chroma sample is the mean of its 2 × 2 block; alpha plays no part; odd sides get black.
TEST(Yuv420, ChromaIsTheBlockMeanAndOddSidesArePaddedWithBlack)
{
    const Colour red{255, 0, 0}, blue{0, 0, 255}, white{255, 255, 255}, black{0, 0, 0};
    Surface surface(3, 3);
    surface.fill(white);
    surface.set(0, 0, red, 0);
    surface.set(1, 0, blue, 17);
    surface.set(0, 1, white);
    surface.set(1, 1, black);
    const Yuv420Frame frame = convert(surface);
    ASSERT_EQ(frame.width, 4);
    ASSERT_EQ(frame.height, 4);
    auto sum = [](std::initializer_list<Colour> block) {
        Colour sum{0, 0, 0};
        for (Colour c : block)
            sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
        return sum;
    };
    // Cb and Cr are linear in R, G, B: a quarter of the formula's offset from 128 for the
    // block's sum is the mean's.
    auto expect_block = [&](int index, Colour total) {
        EXPECT_EQ(frame.cb()[index], std::lround(128 + (cb_of(total) - 128) / 4)) << index;
        EXPECT_EQ(frame.cr()[index], std::lround(128 + (cr_of(total) - 128) / 4)) << index;
    };
    expect_block(0, sum({red, blue, white, black}));
    expect_block(1, sum({white, black, white, black})); // right column padded
    expect_block(2, sum({white, white, black, black})); // bottom row padded
    expect_block(3, sum({white, black, black, black}));
    const uint8_t* y = frame.y();
    EXPECT_EQ(y[0], std::lround(y_of(red)));
    EXPECT_EQ(y[1], std::lround(y_of(blue)));
    EXPECT_EQ(y[3], 16);         // padding column
    EXPECT_EQ(y[3 * 4 + 1], 16); // padding row
    EXPECT_EQ(y[2 * 4 + 2], 235);
}

TEST(Yuv420, FastPathGivesTheReferenceBytes)
{
    if (!yuv420_has_fast_path())
        GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 random(20);
    // Widths around the 32-pixel step, odd sides, a single row and a single pixel.
    for (auto [w, h] : {std::pair{1, 1}, {2, 2}, {31, 3}, {32, 2}, {33, 5}, {64, 4}, {97, 65},
                        {130, 7}, {1920, 2}}) {
        Surface surface(w, h);
        for (uint8_t& byte : surface.bytes)
            byte = static_cast<uint8_t>(random());
        const Yuv420Frame fast = convert(surface), plain = convert(surface, true);
        EXPECT_EQ(fast.width, plain.width);
        EXPECT_EQ(fast.height, plain.height);
        EXPECT_TRUE(fast.data == plain.data) << w << "x" << h;
    }
    // Extremes, where a saturating or sign error would show.
    for (const Colour c : {Colour{255, 255, 255}, Colour{255, 0, 255}, Colour{0, 255, 0}}) {
        Surface surface(64, 2);
        surface.fill(c);
        EXPECT_TRUE(convert(surface).data == convert(surface, true).data);
    }
}

} // namespace
