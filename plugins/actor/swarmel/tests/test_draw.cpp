// The OpenGL drawing, headless: the sprite texture, one frame of every mode, and the batched
// sprites against one draw call per sprite.
#include "draw.h"
#include "fixture.h"
#include "text.h"

#include <cmath>

namespace swarmel::test {
namespace {

TEST(SpriteImage, GlowsFromTheCentreOutwards)
{
    build_fast_sqrt_table();
    std::vector<unsigned char> image(64 * 64 * 3);
    sprite_image(image.data());
    auto at = [&](int a, int i) { return image[size_t(((a + 32) * 64 + (i + 32)) * 3)]; };
    const struct {
        int a, i, want;
    } cases[] = {{0, 0, 255}, {0, 1, 213}, {-1, 0, 213}, {0, 10, 70}, {0, 20, 26}, {0, -32, 4},
                 {-32, -32, 0}, {24, 24, 1}, {-25, 25, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(at(c.a, c.i), c.want) << c.a << "," << c.i;
    for (size_t k = 0; k < image.size(); k += 3) {
        EXPECT_EQ(image[k], image[k + 1]);
        EXPECT_EQ(image[k], image[k + 2]);
    }
}

class Draw : public EngineTest {
protected:
    void SetUp() override
    {
        HeadlessGL& gl = HeadlessGL::get();
        ASSERT_TRUE(gl.ok()) << "no headless OpenGL: " << gl.error();
        EngineTest::SetUp();
        gl.resize(160, 120);
        if (!texture)
            LoadTexture();
        SIZE = 1.0f;
    }

    // The same start for every run: particles on a fixed spiral, still.
    void place_particles()
    {
        for (int i = 0; i < particle_capacity(); ++i) {
            const float t = float(i) * 0.05f;
            pts[i] = {150 * std::cos(t), 100 * std::sin(t), float(i % 50) - 25};
            speed[i] = {0, 0, 0};
        }
    }

    // Frames with a bass that pulses every 12 frames.
    void run(int count, SpriteDraw how = SpriteDraw::batched)
    {
        for (int f = 0; f < count; ++f) {
            float spectrum[3][256] = {};
            for (int b = 0; b < 256; ++b)
                spectrum[0][b] = spectrum[1][b] = spectrum[2][b] =
                    (f % 12 < 2 ? 600.0f : 40.0f) / float(1 + b);
            dp_render_freq(spectrum);
            etoileLoop();
            draw_gl(how);
        }
    }

    static long lit(const std::vector<uint8_t>& frame)
    {
        long n = 0;
        for (size_t k = 0; k < frame.size(); k += 4)
            n += frame[k] + frame[k + 1] + frame[k + 2] > 0;
        return n;
    }
};

std::string effect(int mode, int particles)
{
    return "Begin Effect\nname = m\nmode = " + std::to_string(mode) +
           "\nk = 0.02\nd0min = 10\nd1 = 150\nag = 1\nantigorder = 1\nagnumparts = 4\n"
           "maxantig = 0.05\nswarmpart = 0.3\nswarmpartk = 7\nvelocity = 0.4\nnumfrq = 16\n"
           "visc = 1.1\nrotspeed1 = 0.02\nrotspeed2 = 0.03\nnumpart = " +
           std::to_string(particles) +
           "\nsize = 0.1\nsizeloudness = 0.002\nchance = 1\nduration_f = 1000\n"
           "duration_b = 1000\nEnd Effect\n";
}

TEST_F(Draw, EveryModeDrawsTheSameFrameFromTheSameStart)
{
    ASSERT_TRUE(initFontRasterizer());
    const struct {
        int mode, particles;
    } cases[] = {{0, 600}, {1, 600}, {2, 600}, {3, 600}, {4, 600}, {5, 600}, {6, 255}, {7, 255},
                 {50, 300}};
    for (const auto& c : cases) {
        std::vector<uint8_t> frames[2];
        for (auto& frame : frames) {
            reset_engine();
            kal_set_seed(99);
            SIZE = 1.0f;
            place_particles();
            ASSERT_TRUE(load(effect(c.mode, c.particles)));
            run(20);
            frame = HeadlessGL::get().pixels();
        }
        EXPECT_EQ(frames[0], frames[1]) << "mode " << c.mode;
        EXPECT_GT(lit(frames[0]), 100) << "mode " << c.mode;
        if (c.mode == 50) {
            // Bars are one colour, (0.4, 0.4, 1.0), added up: red as green, blue above.
            for (size_t k = 0; k < frames[0].size(); k += 4) {
                ASSERT_EQ(frames[0][k + 2], frames[0][k + 1]);
                ASSERT_GE(frames[0][k], frames[0][k + 2]);
            }
        }
    }
    destroyFontRasterizer();
}

TEST_F(Draw, BatchedSpritesGiveTheFrameOfOneDrawPerSprite)
{
    HeadlessGL::get().resize(320, 240);
    std::vector<uint8_t> frames[2];
    const SpriteDraw ways[2] = {SpriteDraw::batched, SpriteDraw::per_sprite};
    for (int w = 0; w < 2; ++w) {
        reset_engine();
        kal_set_seed(5);
        SIZE = 1.0f;
        place_particles();
        ASSERT_TRUE(load(effect(0, 2000)));
        run(3, ways[w]);
        frames[w] = HeadlessGL::get().pixels();
    }
    EXPECT_GT(lit(frames[0]), 1000);
    EXPECT_TRUE(frames[0] == frames[1]);
    HeadlessGL::get().resize(160, 120);
}

// FNV-1a over each frame's bytes, chained from frame to frame: one value covers every frame so far.
uint32_t chain_checksum(uint32_t sum, const std::vector<uint8_t>& bgra)
{
    for (uint8_t b : bgra)
        sum = (sum ^ b) * 16777619u;
    return sum;
}

// Golden frames: every mode draws the same bytes as when these checksums were written. They guard
// the speed work on the drawing (state, clears, the read-back) against changing a single pixel; a
// change that alters the pictures on purpose rewrites them and says why in its commit message.
TEST_F(Draw, EveryModeDrawsTheCommittedFrames)
{
    ASSERT_TRUE(initFontRasterizer());
    // Odd enough that no side is a multiple of the rasteriser's tiles.
    HeadlessGL::get().resize(166, 118);
    const struct {
        int mode, particles;
        uint32_t want;
    } cases[] = {{0, 600, 0x4ca44272}, {1, 600, 0x4ca44272}, {2, 600, 0xc50b1fb6},
                 {3, 600, 0x7d73d084}, {4, 600, 0x2d0907c8}, {5, 600, 0xe9bbed6d},
                 {6, 255, 0xca1998b1}, {7, 255, 0x7357e6f7}, {50, 300, 0x362a93ff}};
    for (const auto& c : cases) {
        reset_engine();
        kal_set_seed(99);
        SIZE = 1.0f;
        place_particles();
        ASSERT_TRUE(load(effect(c.mode, c.particles)));
        uint32_t sum = 2166136261u;
        for (int f = 0; f < 12; ++f) {
            run(1);
            sum = chain_checksum(sum, HeadlessGL::get().pixels());
        }
        EXPECT_EQ(sum, c.want) << "mode " << c.mode << ": other pixels; drawn now: 0x" << std::hex
                               << sum;
    }
    destroyFontRasterizer();
    HeadlessGL::get().resize(160, 120);
}

TEST_F(Draw, NoParticlesGiveABlackFrame)
{
    place_particles();
    ASSERT_TRUE(load(effect(0, 0)));
    run(2);
    EXPECT_EQ(lit(HeadlessGL::get().pixels()), 0);
}

} // namespace
} // namespace swarmel::test
