// Colour maps, backgrounds and the palette.
#include "color.h"
#include "fixture.h"

#include <cmath>
#include <string>

namespace quenzel::test {
namespace {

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
    const int ib = 500 * 255 / 571;
    for (int i = 3; i <= ib; ++i)
        ASSERT_EQ(colors[i], 0x3080F0u) << "index " << i << " swept too early";

    color_transition(&priv, 500, -1, 571);
    const std::vector<uint32_t> swept(colors, colors + 256);
    color_genmap(&priv, 0); // the same style again, over the whole map
    EXPECT_EQ(std::vector<uint32_t>(colors, colors + 256), swept);
}

TEST_F(ColorTest, HsvRoundTripKeepsTheColour)
{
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
