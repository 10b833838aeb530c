// Signal styles, plot styles, line and dot drawing.
#include "fixture.h"
#include "render.h"

#include <algorithm>
#include <cmath>

namespace quenzel::test {
namespace {

// Draws lines, dots and whole signals into a cleared 80 by 60 picture and then looks at the
// pixels. A test picks a signal style, which turns samples into points, and a plot style, which
// draws them, and calls render with a thickness, a base row and the samples. Nothing clears the
// picture between calls, so a test that compares pictures has to do it itself. Colour, radar angle
// and running average are module globals that carry over from one call to the next.
class RenderTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        resize(80, 60);
        std::memset(img_buf, 0, size_t(img_width) * img_height);
    }

    void styles(const char* signal, const char* plot)
    {
        set_string(config.signal_style, signal);
        set_string(config.plot_style, plot);
    }

    long lit() const
    {
        return std::count_if(img_buf, img_buf + long(img_width) * img_height,
                             [](unsigned char v) { return v != 0; });
    }

    void clear() { std::memset(img_buf, 0, size_t(img_width) * img_height); }
};

// A sine of a few periods at a moderate level.
std::vector<int16_t> tone(int n = 256, double amplitude = 12000.0)
{
    std::vector<int16_t> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        s[size_t(i)] = int16_t(amplitude * std::sin(i * 0.15));
    return s;
}

TEST_F(RenderTest, LinesCoverTheirPixelsButStopShortOfTheSecondEnd)
{
    // Ten pixels, columns 10 to 19: the right end is left out, so joined segments do not draw
    // their shared point twice.
    line(10, 5, 20, 5, 9);
    for (int x = 0; x < img_width; ++x)
        EXPECT_EQ(at(x, 5), x >= 10 && x <= 19 ? 9 : 0) << "x " << x;
    EXPECT_EQ(lit(), 10);

    clear();
    // An upright line includes both of its ends, here rows 3 to 9.
    line(7, 9, 7, 3, 9);
    for (int y = 0; y < img_height; ++y)
        EXPECT_EQ(at(7, y), y >= 3 && y <= 9 ? 9 : 0) << "y " << y;

    clear();
    line(30, 10, 20, 14, 9); // ends swapped, slanted
    // The end left out is the right one, not the one given second: columns 20 to 29 are lit
    // although the call starts at 30.
    EXPECT_EQ(at(20, 14), 9);
    EXPECT_EQ(lit(), 10);
}

TEST_F(RenderTest, LinesLeavingTheImageAreNotDrawnAtAll)
{
    const int w = img_width, h = img_height;
    // Allowed are columns 0 to w - 1 but only rows 0 to h - 2. One end outside is enough to drop
    // the whole line; nothing is clipped.
    const struct {
        int x1, y1, x2, y2;
    } cases[] = {{5, 5, 20, h - 1}, {5, h - 1, 5, 10}, {-1, 5, 10, 5},  {5, -1, 10, 5},
                 {5, 5, w, 5},      {0, 0, w - 1, h - 2 + 1}};
    for (const auto& c : cases) {
        line(c.x1, c.y1, c.x2, c.y2, 9);
        EXPECT_EQ(lit(), 0) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
    }
    line(0, 0, w - 1, h - 2, 9);
    EXPECT_GT(lit(), 0);
}

TEST_F(RenderTest, DotsAreDrawnWholeOrNotAtAll)
{
    const int w = img_width, h = img_height;
    // A dot reaches two pixels from its centre. The centre may lie from 2 to w - 4 and from 2 to h
    // - 4, so at width 80 column 76 is drawn and 77 is not.
    const struct {
        int x, y;
        long pixels;
    } cases[] = {{1, 10, 0},     {10, 1, 0},      {w - 3, 10, 0}, {10, h - 3, 0},
                 {2, 2, 21},     {w - 4, h - 4, 21}, {-5, 10, 0}};
    for (const auto& c : cases) {
        clear();
        render_dot(c.x, c.y, 200);
        EXPECT_EQ(lit(), c.pixels) << c.x << "," << c.y;
    }
    clear();
    render_dot(10, 10, 200);
    EXPECT_EQ(at(8, 8), 0); // the corners stay
    EXPECT_EQ(at(8, 9), 200);
    EXPECT_EQ(at(10, 12), 200);
}

TEST_F(RenderTest, WaveformStylesDrawTheSamePicture)
{
    const auto s = tone();
    std::vector<unsigned char> first;
    for (const char* style : {"Oscilloscope", "Stereo spectrum", "Mono spectrum"}) {
        clear();
        styles(style, "Line");
        render(1, img_height / 2, 256, s.data());
        const auto picture = working_image();
        if (first.empty())
            first = picture;
        EXPECT_EQ(picture, first) << style;
    }
    // Three empty pictures would also be equal, so something must really have been drawn.
    EXPECT_GT(lit(), img_width / 2);
}

TEST_F(RenderTest, TheWaveformStaysOffTheLastRow)
{
    styles("Oscilloscope", "Dots");
    // Full-scale samples push the curve as far from its base row as it goes, once as dots and once
    // as lines. Both stay in the picture until the check.
    const std::vector<int16_t> loud(256, 32767);
    render(1, img_height / 2, 256, loud.data());
    styles("Oscilloscope", "Line");
    render(1, img_height / 2, 256, loud.data());
    for (int x = 0; x < img_width; ++x)
        ASSERT_EQ(at(x, img_height - 1), 0) << "x " << x;
    EXPECT_GT(lit(), 0);
}

TEST_F(RenderTest, ThicknessZeroDrawsOnlyForRadar)
{
    const auto s = tone();
    for (const char* plot : {"Line", "Dots", "Inertia", "Airbrush"}) {
        styles("Oscilloscope", plot);
        // With thickness 0 a call must leave no trace: neither pixels nor a step in the colour or
        // the stored maximum.
        const uint8_t colour = plotcolor;
        const int prevmax = plotprevmax;
        render(0, img_height / 2, 256, s.data());
        EXPECT_EQ(lit(), 0) << plot;
        EXPECT_EQ(plotcolor, colour) << plot;
        EXPECT_EQ(plotprevmax, prevmax) << plot;
    }
    styles("Oscilloscope", "Radar");
    // Radar is the exception; its angle moves on even when the thickness is 0.
    const double theta = plottheta;
    render(0, img_height / 2, 256, s.data());
    render(0, img_height / 2, 256, s.data());
    EXPECT_NE(plottheta, theta);
    EXPECT_GT(lit(), 0);
}

TEST_F(RenderTest, CyclingSignalCountsUpAndWrapsTo76)
{
    const auto s = tone();
    styles("Oscilloscope", "None");
    set_string(config.signal_color, "Cycling signal");
    // Starting at 253 puts the wrap inside the four calls: after 255 comes 76, not 0. Plotting
    // "None" shows that the colour advances even when nothing is drawn.
    plotcolor = 253;
    const int expected[] = {254, 255, 76, 77};
    for (int v : expected) {
        render(1, img_height / 2, 256, s.data());
        EXPECT_EQ(plotcolor, v);
    }
    set_string(config.signal_color, "Normal signal");
    render(1, img_height / 2, 256, s.data());
    EXPECT_EQ(plotcolor, 255);
}

TEST_F(RenderTest, QuietFlowerPlotsEveryThirdSampleOnAnEllipse)
{
    styles("Flower", "Dots");
    const std::vector<int16_t> silence(256, 0);
    nprev = 0; // the running average starts over from these samples
    render(1, img_height / 2, 256, silence.data());
    // Points at samples 1, 4, 7, ...: about 85 dots on a closed curve around the centre.
    const double rx = 14000.0 / 30000.0 * (img_width >> 1), ry = 14000.0 / 30000.0 * (img_height >> 1);
    const double step = 6.2831854820251465 / 256;
    for (int i = 1; i < 256; i += 3) {
        const int x = int((img_width >> 1) - rx * std::sin(i * step));
        const int y = int(img_height / 2 - ry * std::cos(i * step));
        ASSERT_NE(at(x, y), 0) << "sample " << i;
    }
    EXPECT_EQ(at(img_width / 2, img_height / 2), 0);
}

TEST_F(RenderTest, EveryPlotStyleStaysInsideTheImage)
{
    // Points far outside the image and at its very edges, for every signal and plot style.
    std::vector<int16_t> wild(256);
    // Neighbouring samples jump between both extremes and a rising value. The largest of these is
    // 254 × 97 = 24638, which still fits 16 bits.
    for (int i = 0; i < 256; ++i)
        wild[size_t(i)] = int16_t(i % 3 == 0 ? 32767 : i % 3 == 1 ? -32768 : i * 97);
    for (unsigned sig = 0; signal_style_name(sig); ++sig)
        for (unsigned plot = 0; render_plotname(plot); ++plot) {
            styles(signal_style_name(sig), render_plotname(plot));
            // The base rows include both edges and places far outside, since render must cope with
            // any row it is given.
            for (int y : {-500, 0, img_height / 2, img_height - 1, 5000})
                for (int thickness = 0; thickness <= 3; ++thickness)
                    render(thickness, y, 256, wild.data());
        }
    // Nothing reached the margin rows around the image.
    const long n = long(img_width) * img_height;
    // The margins are checked once after all combinations; a stray write from any of them would
    // still be there unless it was zero.
    EXPECT_TRUE(std::all_of(img_buf - 2 * img_bpl, img_buf, [](unsigned char v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(img_buf + n, img_buf + n + img_bpl, [](unsigned char v) { return v == 0; }));
    EXPECT_GT(lit(), 0);
}

} // namespace
} // namespace quenzel::test
