/* The actor as the host sees it: descriptor, size negotiation, parameters and whole frames at
 * both depths, loaded through the host. */
#include "actor_pimbly.h"

#include <kaleon/kaleon.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int RATE = 44100;
// 44100 / 30 is exactly 1470, so no fraction of a sample is lost from frame to frame.
constexpr int FRAME_SAMPLES = RATE / 30;

// Noise draws from the random context given to feed(); for the other two that pointer may be null.
enum class Signal { Silence, Sine, Noise };

/* Pushes one video frame's worth of audio. */
void feed(KN::Audio& audio, Signal signal, int frame, KalRandomContext* noise)
{
    std::vector<float> left(FRAME_SAMPLES), right(FRAME_SAMPLES);
    for (int i = 0; i < FRAME_SAMPLES; i++) {
        // Time is counted from frame 0, so the waves continue across calls. A frame lasts 1/30 s,
        // which holds two full cycles at 60 Hz and three at 90 Hz.
        const double t = static_cast<double>(frame * FRAME_SAMPLES + i) / RATE;
        switch (signal) {
        case Signal::Silence:
            left[i] = right[i] = 0.0f;
            break;
        case Signal::Sine:
            left[i] = static_cast<float>(0.8 * std::sin(2 * M_PI * 60 * t));
            right[i] = static_cast<float>(0.8 * std::sin(2 * M_PI * 90 * t));
            break;
        case Signal::Noise:
            // Stretches a random value from 0..1 to −1..1. The channels take turns drawing, so the
            // order of these two lines decides which gets which value.
            left[i] = kal_random_context_float(noise) * 2.0f - 1.0f;
            right[i] = kal_random_context_float(noise) * 2.0f - 1.0f;
            break;
        }
    }
    audio.push(left.data(), right.data(), FRAME_SAMPLES);
}

// Loads the actor through the host and gives it a surface. A constructor cannot report failure by
// returning a value, so video stays null when loading or realizing fails, and tests check it
// before going on.
struct Instance {
    KN::ActorPtr actor;
    KN::VideoPtr video;

    Instance(int width, int height, KalVideoDepth depth)
    {
        std::string error;
        actor = KN::Actor::load("pimbly", &error);
        if (!actor)
            ADD_FAILURE() << error;
        // A failed realize() adds no test failure here; the caller's check of video catches it.
        if (!actor || !actor->realize())
            return;
        video = KN::Video::create(width, height, depth);
        // The surface is attached before negotiation, so the actor has one when the depth is
        // settled.
        actor->set_video(video);
        actor->video_negotiate(depth, false, false);
    }

    // Gives tests a view of the actor's own state rather than a copy, valid as long as the actor
    // lives.
    PimblyPrivate* priv() const
    {
        return static_cast<PimblyPrivate*>(kal_plugin_get_private(&actor->get_plugin()));
    }

    void set_param(const char* name, int value)
    {
        KalParam* param = kal_param_list_get(actor->get_params(), name);
        // A fatal assertion leaves just this helper, so the test goes on after a missing
        // parameter, with the failure recorded.
        ASSERT_NE(param, nullptr) << name;
        kal_param_set_value_integer(param, value);
    }

    /* Bytes of the current frame, row by row without padding. */
    std::vector<uint8_t> frame() const
    {
        // Dropping the padding lets tests find a pixel at (y · width + x) · bytes per pixel and
        // compare frames directly.
        const int row = video->get_width() * video->get_bpp();
        std::vector<uint8_t> bytes;
        const auto* pixels = static_cast<const uint8_t*>(video->get_pixels());
        for (int y = 0; y < video->get_height(); y++)
            bytes.insert(bytes.end(), pixels + y * video->get_pitch(),
                         pixels + y * video->get_pitch() + row);
        return bytes;
    }
};

bool any_nonzero(const std::vector<uint8_t>& bytes)
{
    for (uint8_t b : bytes)
        if (b != 0)
            return true;
    return false;
}

} // namespace

TEST(PimblyDescriptor, IsStableAndNamesTheActor)
{
    const KalPluginInfo* info = get_plugin_info();
    // Asking twice must give the same pointer, so a host can keep it.
    ASSERT_EQ(info, get_plugin_info());
    EXPECT_EQ(__kn_plugin_kaleon_api_version, 3005);
    EXPECT_EQ(info->kind, 0);
    EXPECT_STREQ(info->plugin_name, "pimbly");
    EXPECT_EQ(info->init, act_pimbly_init);
    EXPECT_EQ(info->actor->render, act_pimbly_render);
    // The field is a set of depths joined as bits, so this also shows that no further depth is
    // offered.
    EXPECT_EQ(info->actor->video_options.depth, KAL_VIDEO_DEPTH_8BIT | KAL_VIDEO_DEPTH_32BIT);
}

TEST(PimblyRequisition, RoundsDownToAMultipleOf4AtLeast32)
{
    // Rounding comes before the lower limit: 31 becomes 28 and is then raised to 32, as are 0 and
    // −5. 35 drops to 32 and 1921 to 1920, while 36 and 40 stay.
    const int cases[][4] = {{35, 31, 32, 32}, {36, 40, 36, 40}, {20, 0, 32, 32},
                            {-5, 1921, 32, 1920}, {641, 403, 640, 400}};
    for (const auto& c : cases) {
        int width = c[0], height = c[1];
        // The plugin pointer is null, so the answer has to come from the two sizes alone.
        act_pimbly_requisition(nullptr, &width, &height);
        EXPECT_EQ(width, c[2]) << c[0];
        EXPECT_EQ(height, c[3]) << c[1];
    }
}

struct RenderCase {
    int width, height;
    KalVideoDepth depth;
    Signal signal;
};

class PimblyRender : public testing::TestWithParam<RenderCase> {};

// Runs the same 40 frames twice with fresh instances and compares the complete histories, so a
// difference in an early frame is caught even if the pictures later agree.
TEST_P(PimblyRender, DrawsFramesAndRepeatsThemForTheSameSeed)
{
    const RenderCase& c = GetParam();
    std::vector<std::vector<uint8_t>> runs[2];
    for (auto& frames : runs) {
        // The global seed is set before the instance exists, so whatever loading and realizing
        // draw from it repeats as well. The audio noise has its own context and does not disturb
        // that sequence.
        kal_set_seed(1234);
        Instance instance(c.width, c.height, c.depth);
        ASSERT_TRUE(instance.video);
        KN::Audio audio;
        audio.set_rate(RATE);
        KalRandomContext* noise = kal_random_context_new(99);
        for (int frame = 0; frame < 40; frame++) {
            feed(audio, c.signal, frame, noise);
            instance.actor->run(audio);
            frames.push_back(instance.frame());
        }
        kal_random_context_free(noise);
        EXPECT_EQ(instance.priv()->engine[0].width, c.width);
        EXPECT_EQ(instance.priv()->engine[1].height, c.height);
    }
    // Silent cases must draw something too.
    EXPECT_TRUE(any_nonzero(runs[0].back()));
    EXPECT_EQ(runs[0], runs[1]);
}

// The sizes are multiples of 4 and at least 32, so the requisition would leave them unchanged.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PimblyRender,
    testing::Values(RenderCase{64, 48, KAL_VIDEO_DEPTH_8BIT, Signal::Silence},
                    RenderCase{320, 200, KAL_VIDEO_DEPTH_8BIT, Signal::Sine},
                    RenderCase{640, 400, KAL_VIDEO_DEPTH_8BIT, Signal::Noise},
                    RenderCase{64, 48, KAL_VIDEO_DEPTH_32BIT, Signal::Silence},
                    RenderCase{332, 200, KAL_VIDEO_DEPTH_32BIT, Signal::Sine},
                    RenderCase{640, 400, KAL_VIDEO_DEPTH_32BIT, Signal::Noise}));

// Moves through modes 3, 7 and 0 on one instance, so each step has to replace the previous
// function.
TEST(PimblyParams, ColorModeSevenMixesLikeModeOne)
{
    Instance instance(64, 48, KAL_VIDEO_DEPTH_32BIT);
    ASSERT_TRUE(instance.video);
    KN::Audio audio;
    const std::pair<int, KalVideoComposeFunc> cases[] = {
        {3, compose_blend4_32_c}, {7, compose_blend2_32_c}, {0, compose_blend1_32_c}};
    /* The host holds color_mode to 0..4; a value from elsewhere (here a parameter of a
     * second, never started instance, without the range) still mixes like mode 1. */
    KN::ActorPtr side = KN::Actor::load("pimbly");
    ASSERT_TRUE(side);
    // Created without a range, so it can hold the 7 that the declared parameter refuses.
    KalParam* loose = kal_param_new("color_mode", "", KAL_PARAM_TYPE_INTEGER,
                                    KAL_PARAM_DEFAULT_INT(7), nullptr);
    kal_param_list_add(side->get_params(), loose);
    KalParam* declared = kal_param_list_get(instance.actor->get_params(), "color_mode");
    // A refused value is reported to the caller, which is why the test needs the event queue to
    // get 7 through.
    EXPECT_EQ(kal_param_set_value_integer(declared, 7), KAL_ERROR_INVALID);
    EXPECT_EQ(kal_param_set_value_integer(declared, -1), KAL_ERROR_INVALID);
    for (auto [mode, expected] : cases) {
        if (mode <= 4)
            instance.set_param("color_mode", mode);
        else
            kal_event_queue_add_param(instance.actor->get_event_queue(), loose);
        // The change takes effect while the actor runs, so the private state is read afterwards.
        instance.actor->run(audio);
        EXPECT_EQ(instance.priv()->color_mode, mode);

        /* The module's copy of the function must mix like ours. */
        const uint8_t d[4] = {100, 40, 7, 1}, s[4] = {200, 30, 255, 2};
        KalVideo* ours = kal_video_new_with_buffer(1, 1, KAL_VIDEO_DEPTH_32BIT);
        KalVideo* theirs = kal_video_new_with_buffer(1, 1, KAL_VIDEO_DEPTH_32BIT);
        KalVideo* src = kal_video_new_with_buffer(1, 1, KAL_VIDEO_DEPTH_32BIT);
        std::memcpy(kal_video_get_pixels(ours), d, 4);
        std::memcpy(kal_video_get_pixels(theirs), d, 4);
        std::memcpy(kal_video_get_pixels(src), s, 4);
        expected(ours, src);
        // The loaded module has its own copy of the functions, so their addresses may differ from
        // the test's; the results are compared instead.
        instance.priv()->compose(theirs, src);
        EXPECT_EQ(std::memcmp(kal_video_get_pixels(ours), kal_video_get_pixels(theirs), 4), 0)
            << "color_mode " << mode;
        kal_video_unref(ours);
        kal_video_unref(theirs);
        kal_video_unref(src);
    }
}

// The parameter is set before the first run, and both engines are then inspected for it.
TEST(PimblyParams, AcidPaletteReachesTheFirstEngineOnly)
{
    Instance instance(64, 48, KAL_VIDEO_DEPTH_32BIT);
    ASSERT_TRUE(instance.video);
    KN::Audio audio;
    instance.set_param("acid_palette", 1);
    instance.actor->run(audio);
    EXPECT_EQ(instance.priv()->engine[0].acid_palette, 1);
    EXPECT_EQ(instance.priv()->engine[1].acid_palette, 0);

    /* Rebuilt many times, the second engine still only ever uses the three plain curves. */
    PimblyEngine& second = instance.priv()->engine[1];
    for (int i = 0; i < 50; i++) {
        _pimb_gfx_palette_build_gradient(&second, second.acid_palette);
        const KalColor top = kal_palette_get_colors(second.pal_cur)[255];
        // The sum is 762 out of a possible 765, so the last colour must be almost white. The bound
        // is on the sum, not on separate channels.
        EXPECT_GE(top.r + top.g + top.b, 253 + 254 + 255) << i;
    }
}

TEST(PimblyRender, EightBitDrawsWithTheFirstEngineButFeedsBoth)
{
    Instance instance(64, 48, KAL_VIDEO_DEPTH_8BIT);
    ASSERT_TRUE(instance.video);
    KN::Audio audio;
    audio.set_rate(RATE);
    for (int frame = 0; frame < 5; frame++) {
        feed(audio, Signal::Sine, frame, nullptr);
        instance.actor->run(audio);
    }
    const PimblyPrivate* priv = instance.priv();
    // At 8 bits the engine draws straight into the host's surface, with no layer or copy between.
    EXPECT_EQ(priv->engine[0].drawbuf, instance.video->get_pixels());
    EXPECT_EQ(priv->engine[1].drawbuf, nullptr);
    EXPECT_EQ(priv->layer[1], nullptr);
    // Compared byte by byte, so the second engine must hold exactly the same sound data although
    // it draws nothing.
    EXPECT_EQ(std::memcmp(priv->engine[0].pcm, priv->engine[1].pcm, sizeof priv->engine[0].pcm), 0);
    EXPECT_EQ(std::memcmp(priv->engine[0].freq, priv->engine[1].freq, sizeof priv->engine[0].freq), 0);
    // Two buffers of zeros would also be equal. The sines peak at 0.8, so a sample above 0.5 shows
    // that real audio arrived.
    float loudest = 0.0f;
    for (float s : priv->engine[1].pcm[2])
        loudest = std::max(loudest, std::fabs(s));
    EXPECT_GT(loudest, 0.5f);
}

TEST(PimblyRender, ThirtyTwoBitKeepsItsLayersFromFrameToFrame)
{
    Instance instance(64, 48, KAL_VIDEO_DEPTH_32BIT);
    ASSERT_TRUE(instance.video);
    KN::Audio audio;
    instance.actor->run(audio);
    const PimblyPrivate* priv = instance.priv();
    // The pointers are noted after the first run, because the next one must reuse these surfaces
    // and not allocate new ones.
    KalVideo* lower = priv->layer[0];
    KalVideo* upper = priv->layer[1];
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(upper, nullptr);
    instance.actor->run(audio);
    EXPECT_EQ(priv->layer[0], lower);
    EXPECT_EQ(priv->layer[1], upper);
    EXPECT_EQ(priv->engine[1].drawbuf, kal_video_get_pixels(upper));
}

TEST(PimblyRender, KeepsToTheRowsOfAPaddedSurface)
{
    /* 64×48 at 8 bits with 80-byte rows: the 16 bytes after each row belong to someone else. */
    constexpr int width = 64, height = 48, pitch = 80;
    // The whole buffer gets a marker value and the visible part is then cleared, so a write into
    // the padding shows up as a changed marker.
    std::vector<uint8_t> pixels(static_cast<size_t>(pitch) * height, 0xab);
    for (int y = 0; y < height; y++)
        std::memset(&pixels[static_cast<size_t>(y) * pitch], 0, width);

    KN::ActorPtr actor = KN::Actor::load("pimbly");
    ASSERT_TRUE(actor && actor->realize());
    // The surface uses the vector's memory. The vector is declared before the actor and is
    // therefore destroyed after it.
    actor->set_video(KN::Video::wrap(pixels.data(), false, width, height, KAL_VIDEO_DEPTH_8BIT, pitch));
    actor->video_negotiate(KAL_VIDEO_DEPTH_8BIT, false, false);
    KN::Audio audio;
    audio.set_rate(RATE);
    for (int frame = 0; frame < 20; frame++) {
        feed(audio, Signal::Sine, frame, nullptr);
        actor->run(audio);
    }

    bool drawn = false;
    for (int y = 0; y < height; y++) {
        const uint8_t* row = &pixels[static_cast<size_t>(y) * pitch];
        // One nonzero pixel is enough; it shows that the padding survived real drawing and not an
        // idle actor.
        for (int x = 0; x < width; x++)
            drawn = drawn || row[x] != 0;
        for (int x = width; x < pitch; x++)
            ASSERT_EQ(row[x], 0xab) << x << "," << y;
    }
    EXPECT_TRUE(drawn);
}

TEST(PimblyRender, DrawsAtTheSurfaceSizeWhateverTheLastResizeSaid)
{
    for (KalVideoDepth depth : {KAL_VIDEO_DEPTH_8BIT, KAL_VIDEO_DEPTH_32BIT}) {
        Instance instance(64, 48, depth);
        ASSERT_TRUE(instance.video);
        KN::Audio audio;
        instance.actor->run(audio);
        // 200×160 is a size the requisition would accept, so it cannot be ignored merely for being
        // invalid. The engines must still follow the 64×48 surface they draw on.
        kal_event_queue_add_resize(instance.actor->get_event_queue(), 200, 160);
        instance.actor->run(audio);
        for (const PimblyEngine& engine : instance.priv()->engine) {
            EXPECT_EQ(engine.width, 64);
            EXPECT_EQ(engine.height, 48);
        }
    }
}

/* Whole 32-bit frames recomputed from the two 8-bit layers: each layer's index read through the
 * palette it was shown with (bytes 0, 1, 2 = blue, green, red), then the colour mode's mix. */
TEST(PimblyRender, ThirtyTwoBitFrameIsTheMixOfItsTwoLayers)
{
    using Mix = int (*)(const int* d, const int* s, int byte);
    // d is the lower layer's pixel, s the upper's, and k the byte wanted. The lambdas capture
    // nothing, so they convert to plain function pointers.
    const struct {
        int color_mode;
        Mix mix;
    } modes[] = {
        {0, [](const int* d, const int* s, int k) { return s[k] + ((d[k] - s[k]) >> 1); }},
        {1, [](const int* d, const int* s, int k) {
             return k == 0 ? s[0] + ((d[0] * (d[0] - s[0])) >> 8) : k == 1 ? s[1] + ((d[1] - s[1]) >> 1) : s[2];
         }},
        {2, [](const int* d, const int* s, int k) {
             return k == 0 ? s[0] : k == 1 ? s[1] + ((d[1] - s[1]) >> 1) : s[2] + (((d[2] - s[2]) * s[0]) >> 8);
         }},
        {3, [](const int* d, const int* s, int k) {
             return k == 0 ? s[0] + ((d[0] * (d[0] - s[0])) >> 8)
                    : k == 1 ? s[1] + ((d[1] - s[1]) >> 1)
                             : s[2] + (((d[2] - s[2]) * s[0]) >> 8);
         }},
        {4, [](const int* d, const int* s, int k) {
             // Mode 4 weights byte 2 by the already mixed byte 0, where mode 3 uses the source's.
             // With d = (100, 40, 7) and s = (200, 30, 255), b0 is 160 and byte 2 is 255 + ((−248
             // · 160) >> 8) = 100; mode 3 gives 61.
             const int b0 = s[0] + ((d[0] * (d[0] - s[0])) >> 8);
             return k == 0 ? b0 : k == 1 ? s[1] + (((d[1] - s[1]) * s[0]) >> 8) : s[2] + (((d[2] - s[2]) * b0) >> 8);
         }},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.color_mode);
        // A width of 52 is six groups of eight pixels and four left over, so the end of a row is
        // checked as well.
        Instance instance(52, 36, KAL_VIDEO_DEPTH_32BIT);
        ASSERT_TRUE(instance.video);
        instance.set_param("color_mode", mode.color_mode);
        KN::Audio audio;
        audio.set_rate(RATE);
        for (int frame = 0; frame < 40; frame++) {
            feed(audio, Signal::Sine, frame, nullptr);
            instance.actor->run(audio);
        }
        // Layers and palettes are read after the last run, while they still match the frame it
        // produced.
        KalVideo* layers[2] = {instance.priv()->layer[0], instance.priv()->layer[1]};
        const KalColor* colours[2];
        for (int l = 0; l < 2; l++) {
            ASSERT_NE(kal_video_get_palette(layers[l]), nullptr);
            colours[l] = kal_palette_get_colors(kal_video_get_palette(layers[l]));
        }
        // Turns a layer's index into its colour in the byte order of the 32-bit frame, blue first.
        const auto bytes_of = [&](int l, int x, int y, int* out) {
            const auto* p = static_cast<const uint8_t*>(kal_video_get_pixels(layers[l]));
            const KalColor& c = colours[l][p[y * kal_video_get_pitch(layers[l]) + x]];
            out[0] = c.b;
            out[1] = c.g;
            out[2] = c.r;
        };
        const auto frame = instance.frame();
        int lit = 0;
        for (int y = 0; y < 36; y++)
            for (int x = 0; x < 52; x++) {
                int d[3], s[3];
                bytes_of(0, x, y, d);
                bytes_of(1, x, y, s);
                for (int k = 0; k < 3; k++)
                    ASSERT_EQ(frame[(y * 52 + x) * 4 + k], mode.mix(d, s, k) & 0xff)
                        << x << "," << y << " byte " << k;
                // Addition binds tighter than the comparison, so this adds 1 when any of the six
                // colour bytes is nonzero.
                lit += d[0] + d[1] + d[2] + s[0] + s[1] + s[2] != 0;
            }
        // On black layers all five mixes give 0 and the loop above would pass without proving
        // much. More than 468 of the 1872 pixels must therefore have colour in at least one layer.
        EXPECT_GT(lit, 52 * 36 / 4);
    }
}
