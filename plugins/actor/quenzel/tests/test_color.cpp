// Colour maps, backgrounds and the palette.
#include "color.h"
#include "fixture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

namespace quenzel::test {
namespace {

// Checks colours at two stages: the map in colors[], which color_genmap() fills for a style and
// base colour, and the finished palette read by palette_rgb(), where the background is added in. A
// map entry carries the background's weight in its top byte, above red, green and blue. genmap()
// builds the map at once, but a background setting comes in with a motion transition, so palette
// tests call apply_background() after genmap() to play a short one through. Entries 0 to 2 belong
// to the background and 255 to the signal, so several loops leave them out.
class ColorTest : public ModuleTest {
protected:
    void genmap(const char* style, uint32_t base = 0xC86432)
    {
        config.color = base;
        set_string(config.color_style, style);
        color_genmap(&priv, 0);
    }

    // Starts and finishes a motion transition, which brings in the background setting.
    void apply_background(const char* name)
    {
        set_string(config.background, name);
        // A pass count equal to the total marks the start and -1 the end; these two calls stand in
        // for the many frames of a real transition.
        color_transition(&priv, 571, 570, 571);
        color_transition(&priv, 570, -1, 571);
        color_bg(&priv, 0, nullptr);
    }

    static int channel(uint32_t rgb, int shift) { return int(rgb >> shift) & 255; }

    // A colour at the full background weight of 255/256, as index 0 shows it.
    static uint32_t full_weight(uint32_t rgb)
    {
        uint32_t out = 0;
        for (int shift : {16, 8, 0})
            out |= uint32_t(channel(rgb, shift) * 255 / 256) << shift;
        return out;
    }
};

TEST_F(ColorTest, IndexZeroIsTheBackgroundWhateverTheStyle)
{
    const struct {
        const char* background;
        // Dark is half the base colour; Shift moves its channels round one place, to (50, 200,
        // 100).
        uint32_t rgb; // for the base colour (200, 100, 50)
    } backgrounds[] = {{"Black bkgnd", 0x000000},
                       {"White bkgnd", 0xE6E6E6},
                       {"Dark bkgnd", 0x643219},
                       {"Shift bkgnd", 0x32C864}};
    for (int s = 0; color_name(s); ++s) {
        for (const auto& bg : backgrounds) {
            genmap(color_name(s));
            apply_background(bg.background);
            EXPECT_EQ(palette_rgb(0), full_weight(bg.rgb))
                << color_name(s) << " on " << bg.background;
        }
    }
}

TEST_F(ColorTest, WhiteSignalIsWhiteWhateverTheStyle)
{
    set_string(config.signal_color, "White signal");
    for (int s = 0; s < 17; ++s) {
        genmap(color_name(s));
        apply_background("Color bkgnd");
        EXPECT_EQ(palette_rgb(255), 0xFFFFFFu) << color_name(s);
    }
}

TEST_F(ColorTest, ContourLinesAreWhiteBandsWithPaleEdges)
{
    config.contour_lines = 1;
    genmap("Dimming");
    apply_background("Black bkgnd");
    for (int i = 3; i < 255; ++i) {
        // Bands repeat after 32 entries: 22 gives (22 + 8) & 31 = 30, so 22 to 25 are white, with
        // pale edges at 21 and 26.
        const int band = (i + 8) & 31;
        const uint32_t rgb = palette_rgb(i);
        if (band >= 30 || band <= 1)
            EXPECT_EQ(rgb, 0xFFFFFFu) << "index " << i;
        else if (band == 29 || band == 2)
            EXPECT_TRUE(channel(rgb, 16) >= 127 && channel(rgb, 8) >= 127 && channel(rgb, 0) >= 127)
                << "index " << i;
        else
            EXPECT_NE(rgb, 0xFFFFFFu) << "index " << i;
    }
    EXPECT_EQ(palette_rgb(22), 0xFFFFFFu);
    EXPECT_EQ(palette_rgb(249), 0xFFFFFFu);
}

TEST_F(ColorTest, ThresholdIsTheBaseColourAboveTheBackgroundEntries)
{
    genmap("Threshold", 0x3080F0);
    apply_background("Black bkgnd");
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(palette_rgb(i), i <= 2 ? 0u : 0x3080F0u) << "index " << i;
}

TEST_F(ColorTest, BrightBackgroundsSaturateInsteadOfSpillingIntoOtherChannels)
{
    for (int s = 0; s < 17; ++s) {
        genmap(color_name(s), 0xFFFFFF);
        apply_background("White bkgnd");
        for (int i = 0; i < 256; ++i) {
            const uint32_t rgb = palette_rgb(i);
            // The sum of map colour and weighted background may pass 255. For Cloud at 128 it is
            // 255 + 230 * 254 / 256 = 483 in a channel; cut to a byte that would be 227, below the
            // map's own 255, which this comparison would catch.
            for (int shift : {16, 8, 0})
                ASSERT_GE(channel(rgb, shift), channel(colors[i], shift))
                    << color_name(s) << " index " << i;
        }
    }
    genmap("Cloud", 0xFFFFFF);
    apply_background("White bkgnd");
    EXPECT_EQ(palette_rgb(128), 0xFFFFFFu);
}

TEST_F(ColorTest, FlashBackgroundFollowsTheSoundAndFallsBackOnSilence)
{
    genmap("Dimming");
    apply_background("Flash bkgnd");
    int16_t loud[256], silence[256] = {};
    for (int i = 0; i < 256; ++i)
        loud[i] = i % 2 ? 32767 : -32767;
    color_bg(&priv, 256, loud);
    EXPECT_EQ(palette_rgb(0), full_weight(0xFFFFFF));
    int level = 255;
    for (int frame = 0; frame < 60; ++frame) {
        // The background loses a sixteenth of its level a frame, rounded up: 255 drops by 270 >> 4
        // = 16 to 239. Without the rounding the level would stick at 15, as 15 >> 4 is 0.
        level -= (level + 15) >> 4;
        color_bg(&priv, 256, silence);
        ASSERT_EQ(palette_rgb(0), full_weight(uint32_t(level) * 0x010101u)) << "frame " << frame;
    }
    EXPECT_EQ(level, 0);
}

TEST_F(ColorTest, SixHueStepsOnBeatsComeBackToTheStartingColour)
{
    config.hue_on_beats = 1;
    genmap("Rainbow", 0xFF0000);
    // Six steps make up whole turns of the hue, so pure red has to come back. color_beat() leaves
    // its result in config.color, and the margin of 2 takes up rounding gathered over the six
    // calls.
    for (int beat = 0; beat < 6; ++beat)
        color_beat(&priv);
    EXPECT_NEAR(channel(config.color, 16), 255, 2);
    EXPECT_NEAR(channel(config.color, 8), 0, 2);
    EXPECT_NEAR(channel(config.color, 0), 0, 2);
}

TEST_F(ColorTest, RandomStyleSweepsInFromTheTopWithTheMotionTransition)
{
    genmap("Threshold", 0x3080F0);
    set_string(config.color_style, "Random");
    color_genmap(&priv, 0); // a style in force is kept until a transition starts
    EXPECT_EQ(colors[100], 0x3080F0u);

    color_transition(&priv, 571, 500, 571);
    // With 500 of 571 passes left the sweep has come down to 500 * 255 / 571 = 223; entries up to
    // there must still hold the old style.
    const int ib = 500 * 255 / 571;
    for (int i = 3; i <= ib; ++i)
        ASSERT_EQ(colors[i], 0x3080F0u) << "index " << i << " swept too early";

    color_transition(&priv, 500, -1, 571);
    const std::vector<uint32_t> swept(colors, colors + 256);
    color_genmap(&priv, 0); // the same style again, over the whole map
    EXPECT_EQ(std::vector<uint32_t>(colors, colors + 256), swept);
}

// A few entries of each of the 17 styles for the base colour (200, 100, 50), worked out from
// the styles' formulas; x·k is (x k) / 256.
TEST_F(ColorTest, EveryStyleBuildsItsEntriesByItsFormula)
{
    const int r = 200, g = 100, b = 50;
    const auto pack = [](int pr, int pg, int pb, int w) {
        return uint32_t(w) << 24 | uint32_t(pr & 255) << 16 | uint32_t(pg & 255) << 8 |
               uint32_t(pb & 255);
    };
    const auto times = [&](int x, int y, int z, int k, int w) {
        return pack(x * k / 256, y * k / 256, z * k / 256, w);
    };
    struct Rgb {
        int r, g, b;
    };
    // Mixes a third of a channel with two thirds of the next: (200, 100, 50) becomes (133, 66,
    // 150), and after a second step (88, 122, 138).
    const auto hue_step = [](Rgb c) {
        return Rgb{(c.r + 2 * c.g) / 3, (c.g + 2 * c.b) / 3, (c.b + 2 * c.r) / 3};
    };
    const Hsv base = rgb_to_hsv(0xC86432);
    // Saturation stays that of the base colour. The hue may run past 360, as in Rainbow at 3,
    // where it is 20 + 510 - 6 = 524.
    const auto hsv = [&](double hue, double v, int w) { return hsv_to_rgb(hue, base.s, v) | uint32_t(w) << 24; };
    static const int brightness[16] = {0,   64,  128, 192, 254, 254, 254, 254,
                                       254, 254, 254, 254, 254, 192, 128, 64};
    // s sets how much of the next channel is blended in, and the top two bits of a pick the order
    // of the three results. Color stripes at 90: s = 16 and t = 47 give p = 171, q = 85, z = 86;
    // the brightness is 254, so the entry is (169, 84, 85).
    const auto stripes_of = [&](int a, int s, bool bands) {
        const int t = 63 - s;
        const int p = (t * r + s * g) >> 6, q = (t * g + s * b) >> 6, z = (t * b + s * r) >> 6;
        const Rgb c = (a & 192) == 64 ? Rgb{p, q, z} : (a & 192) == 128 ? Rgb{q, z, p} : Rgb{z, p, q};
        int k, w = 0;
        if (bands) {
            k = a < 64 ? 4 * a : 254;
            w = a < 64 ? 252 - 4 * a : 0;
        } else {
            k = a > 239 ? 254 : brightness[a & 15];
            if (a <= 63) {
                k = (k * a) >> 6;
                w = (256 - 4 * a) & 255;
            }
        }
        return times(c.r, c.g, c.b, k, w);
    };

    using Style = std::function<uint32_t(int)>;
    const std::pair<const char*, Style> styles[] = {
        {"Dimming", [&](int a) { return times(r, g, b, a, 255 - a); }},
        {"Brightening", [&](int a) { return times(r, g, b, 255 - a, a); }},
        {"Milky", [&](int a) {
             // Below 128 the base colour fades in from black; above, it fades to white as k counts
             // down. The halves nearly meet: red is 198 at 127 and 255 - 55 * 127 / 128 = 201 at
             // 128.
             if (a <= 127)
                 return pack(a * r / 128, a * g / 128, a * b / 128, 254 - 2 * a);
             const int k = 255 - a;
             return pack(255 - (255 - r) * k / 128, 255 - (255 - g) * k / 128, 255 - (255 - b) * k / 128, 0);
         }},
        {"Graying", [&](int a) {
             const int gray = (5 * g + 4 * r + 3 * b) / 16;
             if (a < 64) {
                 const int v = 4 * a * gray / 256;
                 return pack(v, v, v, 252 - 4 * a);
             }
             const auto mix = [&](int x) { return (x * (a - 64) + gray * (256 - a)) / 192; };
             return pack(mix(r), mix(g), mix(b), 0);
         }},
        {"Flame", [&](int a) {
             const double hue = base.h + (255 - a) / 4;
             if (a < 64)
                 return hsv(hue, base.v * a / 64, 252 - 4 * a);
             return hsv(hue, a <= 192 ? base.v : base.v * (319 - a) / 128, 0);
         }},
        {"Cloud", [&](int a) {
             const int gray = (5 * g + 4 * r + 3 * b) / 12;
             if (a > 192) {
                 const int k = a - 192;
                 const auto mix = [&](int x) { return (x * k + 255 * (63 - k)) / 64; };
                 return pack(mix(r), mix(g), mix(b), 0);
             }
             if (a > 128) {
                 const int v = ((63 - (a - 128)) * gray + 255 * (a - 128)) / 64;
                 return pack(v, v, v, 0);
             }
             const int v = a * gray / 128;
             return pack(v, v, v, a == 128 ? 254 : 254 - 2 * a);
         }},
        {"Metal", [&](int a) {
             int d = a <= 127 ? a : 255 - a;
             const Rgb c = a <= 127 ? Rgb{r, g, b} : Rgb{224, 224, 224};
             // Close to the middle the brightness drops steeply: 121 gives 103 and 127 gives 0.
             // This leaves a dark line between the base colour and the pale half, where the
             // background's weight rises to 240.
             if (d >= 121)
                 d = 120 - (d - 120) * 120 / 7;
             return pack(c.r * d / 120, c.g * d / 120, c.b * d / 120, 2 * (120 - d));
         }},
        {"Layers", [&](int a) {
             if (a <= 63)
                 return times(r, g, b, 4 * a, 252 - 4 * a);
             // The remainder makes the brightness start over: from 0 at 64 to 252 at 127, then
             // from 0 at 128 to 252 at 254.
             return times(r, g, b, a <= 127 ? 4 * a % 256 : 2 * a % 256, 0);
         }},
        {"Color layers", [&](int a) {
             if (a <= 63) {
                 const Rgb c = hue_step(hue_step({r, g, b}));
                 return times(c.r, c.g, c.b, 4 * a, 252 - 4 * a);
             }
             if (a <= 127) {
                 const Rgb c = hue_step({r, g, b});
                 return times(c.r, c.g, c.b, 4 * a % 256, 0);
             }
             return times(r, g, b, 2 * a % 256, 0);
         }},
        {"Standoff", [&](int a) {
             if (a < 64)
                 return times(r, g, b, 4 * a, 255 - 4 * a);
             return times(r, g, b, a <= 127 ? std::min(512 - 4 * a, 254) : 0, 0);
         }},
        {"Color standoff", [&](int a) {
             if (a >= 128) {
                 // A triangle wave: 150 gives 600 % 512 = 88 on the way up; 200 gives 288, folded
                 // to 511 - 288 = 223 on the way down.
                 int k = 4 * a % 512;
                 if (k >= 256)
                     k = 511 - k;
                 return times(r, g, b, k, 0);
             }
             const Rgb c = a <= 63 ? hue_step(hue_step({r, g, b})) : hue_step({r, g, b});
             int k = 8 * a % 512;
             if (k > 255)
                 k = 511 - k;
             return times(c.r, c.g, c.b, k, a <= 31 ? 248 - 8 * a : 0);
         }},
        {"Threshold", [&](int) { return uint32_t(0xC86432); }},
        {"Stripes", [&](int a) {
             if (a >= 208)
                 return times(r, g, b, 254, 0);
             // Bits 3 and 4 of a split 32 entries into a rise, a flat stretch and a fall. At 90
             // both are set and a & 7 is 2, so e = 32 * 5 = 160.
             const int e = (a & 24) == 0 ? 32 * (a & 7) : (a & 24) == 24 ? 32 * (7 - (a & 7)) : 254;
             return a < 64 ? times(r, g, b, a * e / 64, 252 - 4 * a) : times(r, g, b, e, 0);
         }},
        {"Color stripes", [&](int a) { return stripes_of(a, a & 48, false); }},
        {"Color bands", [&](int a) { return stripes_of(a, a & 32, true); }},
        {"Rainbow", [&](int a) {
             const double hue = base.h + 510 - 2 * a;
             return a < 64 ? hsv(hue, base.v * a / 64, 252 - 4 * a) : hsv(hue, base.v, 0);
         }},
    };
    const int indices[] = {3, 9, 30, 63, 64, 90, 127, 128, 129, 150, 192, 193, 200, 215, 240, 254};
    for (const auto& [name, style] : styles) {
        genmap(name);
        for (int a : indices)
            EXPECT_EQ(colors[a], style(a)) << name << " at " << a;
    }
    // "Noise": the base colour or pure background, at random.
    genmap("Noise");
    int lit = 0;
    // Of these 252 entries about half should be lit; the wide limits allow for chance but fail a
    // map that is all one value.
    for (int a = 3; a < 255; ++a) {
        ASSERT_TRUE(colors[a] == 0xC86432 || colors[a] == 0xFF000000) << "Noise at " << a;
        lit += colors[a] == 0xC86432;
    }
    EXPECT_GT(lit, 60);
    EXPECT_LT(lit, 200);
}

TEST_F(ColorTest, HsvRoundTripKeepsTheColour)
{
    // Gray has no hue of its own, yet h must still be a number from 0 up to, but not including,
    // 360.
    for (uint32_t rgb : {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xC86432u, 0x808080u, 0x00FFFFu}) {
        const Hsv c = rgb_to_hsv(rgb);
        EXPECT_GE(c.h, 0.0);
        EXPECT_LT(c.h, 360.0);
        const uint32_t back = hsv_to_rgb(c.h, c.s, c.v);
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(channel(back, shift), channel(rgb, shift), 1) << std::hex << rgb;
    }
}

} // namespace
} // namespace quenzel::test
