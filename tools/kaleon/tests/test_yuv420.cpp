// 4:2:0 frames for the encoder: the matrix's values for known colours, the chroma filter at
// sharp edges and odd sides (black padding), and the AVX2 path byte for byte against the plain
// one.
#include "yuv420.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

// The chroma formula written out on doubles: per-pixel Cb and Cr of the padded picture (black
// past the edges), the filter across then down with clamped coordinates. Only the per-pixel
// step (1/256 of a level) and the final rounding differ from the integer path.
struct ChromaPlanes {
    int width, height;
    std::vector<double> cb, cr;
};

ChromaPlanes filtered_chroma(const Surface& s)
{
    const int w = (s.width + 1) & ~1, h = (s.height + 1) & ~1;
    auto pixel = [&](int x, int y) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        if (x >= s.width || y >= s.height)
            return Colour{0, 0, 0};
        const uint8_t* p = &s.bytes[static_cast<std::size_t>(y) * s.pitch + 4 * x];
        return Colour{p[2], p[1], p[0]};
    };
    const double taps[6] = {-3 / 32.0, 5 / 32.0, 14 / 32.0, 14 / 32.0, 5 / 32.0, -3 / 32.0};
    ChromaPlanes planes{w / 2, h / 2, {}, {}};
    for (int j = 0; j < h / 2; ++j)
        for (int i = 0; i < w / 2; ++i) {
            double cb = 0, cr = 0;
            for (int dy = 0; dy < 6; ++dy)
                for (int dx = 0; dx < 6; ++dx) {
                    const Colour c = pixel(2 * i - 2 + dx, 2 * j - 2 + dy);
                    const double weight = taps[dx] * taps[dy];
                    cb += weight * (cb_of(c) - 128);
                    cr += weight * (cr_of(c) - 128);
                }
            planes.cb.push_back(std::clamp(128 + cb, 0.0, 255.0));
            planes.cr.push_back(std::clamp(128 + cr, 0.0, 255.0));
        }
    return planes;
}

// Sharp colour edges (where the filter rings and must clamp), odd sides padded with black, and
// an asymmetric picture so that a swapped axis, a shifted tap or red for blue shows.
TEST(Yuv420, ChromaFollowsTheFilterAtEdgesAndOddSides)
{
    const Colour red{255, 0, 0}, blue{0, 0, 255}, green{0, 255, 0}, white{255, 255, 255};
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{7, 5}, Case{6, 4}, Case{41, 9}, Case{1, 1}}) {
        Surface surface(c.width, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                surface.set(x, y, x < c.width / 2 ? (y < 2 ? red : green) : (y % 3 ? blue : white),
                            (x * 37) & 255);
        const ChromaPlanes expected = filtered_chroma(surface);
        for (const bool reference : {true, false}) {
            const Yuv420Frame frame = convert(surface, reference);
            ASSERT_EQ(frame.width / 2, expected.width);
            ASSERT_EQ(frame.height / 2, expected.height);
            for (std::size_t k = 0; k < expected.cb.size(); ++k) {
                // Exact but for the rounding of a value within 1/64 of a level of .5.
                EXPECT_NEAR(frame.cb()[k], expected.cb[k], 0.52)
                    << c.width << "x" << c.height << " Cb " << k << (reference ? " plain" : "");
                EXPECT_NEAR(frame.cr()[k], expected.cr[k], 0.52)
                    << c.width << "x" << c.height << " Cr " << k << (reference ? " plain" : "");
            }
        }
        const Yuv420Frame frame = convert(surface);
        if (c.width % 2) {
            EXPECT_EQ(frame.y()[c.width], 16) << "padding column";
        }
        if (c.height % 2) {
            EXPECT_EQ(frame.y()[static_cast<std::size_t>(c.height) * frame.width], 16)
                << "padding row";
        }
        EXPECT_EQ(frame.y()[frame.width - 2], 235);
    }
}

// A sharp yellow-to-blue edge (Cb 16 to 240) at an odd column: flat colour a few samples from
// the edge comes out as it is, and the filter's overshoot beside the edge is clamped, not wrapped.
TEST(Yuv420, FlatColourPassesUnchangedAndOvershootIsClamped)
{
    const Colour yellow{255, 255, 0}, blue{0, 0, 255};
    Surface surface(64, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x)
            surface.set(x, y, x < 33 ? yellow : blue);
    for (const bool reference : {true, false}) {
        const Yuv420Frame frame = convert(surface, reference);
        for (int j = 0; j < 4; ++j) {
            const uint8_t* cb = frame.cb() + j * 32;
            EXPECT_EQ(cb[0], 16);
            EXPECT_EQ(cb[13], 16);
            EXPECT_EQ(cb[15], 0);   // 16 − 21 before the clamp
            EXPECT_EQ(cb[17], 255); // 240 + 21
            EXPECT_EQ(cb[19], 240);
            EXPECT_EQ(cb[31], 240);
        }
    }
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
