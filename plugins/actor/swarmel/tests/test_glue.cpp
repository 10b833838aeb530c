// The host callbacks: descriptor, requisition, events, the one live instance, and frames
// through the host's loader and its OpenGL context.
#include "actor_swarmel.h"
#include "draw.h"
#include "fixture.h"

#include <kaleon/kaleon.hpp>

#include <cmath>

namespace swarmel::test {
namespace {

TEST(Descriptor, IsAnOpenGLActorAskingForItsSixAttributes)
{
    KN::ActorPtr actor = KN::Actor::load("swarmel");
    ASSERT_TRUE(actor);
    const KalPluginInfo& info = actor->get_info();
    EXPECT_STREQ(info.plugin_name, "swarmel");
    EXPECT_EQ(info.kind, KAL_PLUGIN_KIND_ACTOR);
    const KalVideoAttrOptions& options = info.actor->video_options;
    EXPECT_EQ(options.depth, KAL_VIDEO_DEPTH_GL);
    const struct {
        KalGLAttr attr;
        int value;
    } wanted[] = {{KAL_GL_ATTRIBUTE_RGBA, 1},     {KAL_GL_ATTRIBUTE_DOUBLEBUFFER, 1},
                  {KAL_GL_ATTRIBUTE_RED_SIZE, 5}, {KAL_GL_ATTRIBUTE_GREEN_SIZE, 5},
                  {KAL_GL_ATTRIBUTE_BLUE_SIZE, 5}, {KAL_GL_ATTRIBUTE_DEPTH_SIZE, 16}};
    int asked = 0;
    // Counting the used slots catches an attribute too many; the loop below catches one that is
    // missing or has another value.
    for (const auto& entry : options.gl_attrs)
        asked += entry.attribute != KAL_GL_ATTRIBUTE_NONE;
    EXPECT_EQ(asked, 6);
    for (const auto& w : wanted) {
        // The table is indexed by the attribute itself, so each entry must sit in the slot of its
        // own number.
        EXPECT_EQ(options.gl_attrs[w.attr].attribute, w.attr);
        EXPECT_EQ(options.gl_attrs[w.attr].value, w.value);
    }
}

TEST(Requisition, RaisesOnlyWhatIsBelow1)
{
    // Each side is held to at least 1 on its own: (-1, 7) becomes (1, 7). Larger sizes pass as
    // they are, odd ones included, with no rounding to a multiple.
    const struct {
        int w, h, want_w, want_h;
    } cases[] = {{35, 31, 35, 31}, {0, -5, 1, 1}, {641, 1, 641, 1}, {-1, 7, 1, 7}};
    for (const auto& c : cases) {
        int w = c.w, h = c.h;
        // The handle is null because the answer depends on the two sizes alone.
        kn_swarmel_requisition(nullptr, &w, &h);
        EXPECT_EQ(w, c.want_w);
        EXPECT_EQ(h, c.want_h);
    }
}

// Two handles borrowed from loaded (not realized) actors, driven by this executable's own
// copy of the callbacks in the test's OpenGL context.
class Glue : public ::testing::Test {
protected:
    // These own the plugin data that handle() points into, so they must outlive each use of a
    // borrowed handle.
    KN::ActorPtr first, second;

    void SetUp() override
    {
        ASSERT_TRUE(HeadlessGL::get().ok()) << HeadlessGL::get().error();
        first = KN::Actor::load("swarmel");
        second = KN::Actor::load("swarmel");
        ASSERT_TRUE(first && second);
    }
    // Leaves no log handler of this test in place for the tests that follow.
    void TearDown() override { kal_log_set_handler(nullptr, nullptr); }

    KalPluginData* handle(KN::ActorPtr& actor) { return &actor->get_plugin(); }
};

// The refusal must leave the second handle untouched, with no private data and no parameters, so
// that it needs no cleanup and can be initialised later. Cleaning up the first instance is what
// frees the single place.
TEST_F(Glue, ASecondLiveInstanceIsRefusedWithAMessage)
{
    ASSERT_EQ(kn_swarmel_init(handle(first)), 1);
    {
        LogCapture log;
        EXPECT_EQ(kn_swarmel_init(handle(second)), 0);
        // Asserted rather than expected, since the next lines index the first entry.
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].severity, KAL_LOG_ERROR);
        EXPECT_NE(log.lines[0].text.find("second instance is refused"), std::string::npos);
    }
    EXPECT_EQ(kal_plugin_get_private(handle(second)), nullptr);
    EXPECT_EQ(kal_param_list_count(kal_plugin_get_params(handle(second))), 0);
    kn_swarmel_cleanup(handle(first));
    // Once the first has ended, a new one may run.
    ASSERT_EQ(kn_swarmel_init(handle(second)), 1);
    kn_swarmel_cleanup(handle(second));
}

TEST_F(Glue, TransparentBarsSwitchBlendingUntilTheNextFrameAndResizeSetsTheViewport)
{
    ASSERT_EQ(kn_swarmel_init(handle(first)), 1);
    KalParamList* params = kal_plugin_get_params(handle(first));
    ASSERT_EQ(kal_param_list_count(params), 1);
    KalParam* bars = kal_param_list_get(params, "transparent_bars");
    ASSERT_NE(bars, nullptr);
    EXPECT_STREQ(kal_param_get_description(bars), "Transparent bars");
    EXPECT_EQ(kal_param_get_type(bars), KAL_PARAM_TYPE_BOOL);
    EXPECT_EQ(kal_param_get_value_bool(bars), 0);

    KalEventQueue* queue = first->get_event_queue();
    // Both resizes wait in the queue for the same events call; they are handled in order, so the
    // viewport ends at the later one, 120 by 90.
    kal_event_queue_add_resize(queue, 100, 60);
    kal_event_queue_add_resize(queue, 120, 90);
    kal_param_set_value_bool(bars, 1);
    EXPECT_EQ(kn_swarmel_events(handle(first), queue), 1);
    // The private data belongs to the instance, so this pointer is used only up to the cleanup
    // below.
    auto* priv = static_cast<SwarmelPrivate*>(kal_plugin_get_private(handle(first)));
    EXPECT_EQ(priv->transparent_bars, 1);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 120);
    EXPECT_EQ(viewport[3], 90);

    kal_param_set_value_bool(bars, 0);
    kn_swarmel_events(handle(first), queue);
    EXPECT_EQ(priv->transparent_bars, 0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    KN::Audio audio;
    // The parameter is still off and blending was just disabled, yet drawing a frame switches it
    // on again: the GL state set by the event lasts only until the next render. The audio is
    // empty, so the frame is drawn from silence.
    kn_swarmel_render(handle(first), nullptr, &audio);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(kn_swarmel_palette(handle(first)), nullptr);
    kn_swarmel_cleanup(handle(first));
    // The context is shared by the tests of this executable, and the events above left its
    // viewport at 120 by 90.
    HeadlessGL::get().resize(640, 480);
}

TEST_F(Glue, TheSpectrumRowsAreScaledAndTheThirdIsTheirMean)
{
    KN::Audio audio;
    audio.set_rate(44100);
    std::vector<float> left(4096), right(4096);
    for (size_t n = 0; n < left.size(); ++n) {
        // Bin 8 of 512 samples: a full-scale sine in the left channel, half in the right.
        left[n] = float(std::sin(2 * M_PI * 8 * double(n) / 512));
        right[n] = left[n] / 2;
    }
    audio.push(left.data(), right.data(), left.size());
    float spectrum[3][256];
    swarmel_spectrum(&audio, spectrum);
    // The scaling turns a full-scale sine into kSpectrumScale in its bin. The right channel gives
    // half of that, so the mean row reads about 0.75 of the scale.
    EXPECT_NEAR(spectrum[0][8], kSpectrumScale, kSpectrumScale * 1e-3);
    EXPECT_NEAR(spectrum[1][8], kSpectrumScale / 2, kSpectrumScale * 1e-3);
    EXPECT_FLOAT_EQ(spectrum[2][8], (spectrum[0][8] + spectrum[1][8]) / 2);
    // The sine makes exactly 8 cycles in 512 samples, so hardly anything may leak into a bin as
    // far off as 40.
    EXPECT_LT(spectrum[0][40], kSpectrumScale * 1e-3);
}

// Goes the whole way of a real actor: load, realize, negotiate, run. The plugin draws with OpenGL
// while the target is a 32-bit video, so the host has to bring the finished frame back into its
// pixels.
TEST(ThroughHost, RendersTheSwarmAndRefusesASecondInstance)
{
    kal_set_seed(3);
    KN::ActorPtr actor = KN::Actor::load("swarmel");
    ASSERT_TRUE(actor);
    ASSERT_TRUE(actor->realize());
    KN::VideoPtr target = KN::Video::create(320, 240, KAL_VIDEO_DEPTH_32BIT);
    actor->set_video(target);
    ASSERT_TRUE(actor->video_negotiate(KAL_VIDEO_DEPTH_GL, false, false));
    // Queues the parameters as events, so that the first run hands the plugin their current
    // values.
    kal_param_list_queue_all(actor->get_params());

    KN::ActorPtr again = KN::Actor::load("swarmel");
    ASSERT_TRUE(again);
    {
        LogCapture log;
        // The first actor stays realized to the end of the test, so it still holds the single
        // place here.
        EXPECT_FALSE(again->realize());
    }

    KN::Audio audio;
    audio.set_rate(44100);
    // 1470 samples are a thirtieth of a second at 44100 Hz, so the 40 frames cover about 1.3
    // seconds. Frames 0, 10, 20 and 30 carry a tone and the others silence, which gives the beat
    // detector rises and falls.
    std::vector<float> beat(1470);
    long lit_pixels = 0;
    for (int frame = 0; frame < 40; ++frame) {
        for (size_t n = 0; n < beat.size(); ++n)
            beat[n] = frame % 10 == 0 ? float(0.8 * std::sin(double(n) * 0.05)) : 0.0f;
        audio.push(beat.data(), beat.data(), beat.size());
        actor->run(audio);
    }
    const auto* px = static_cast<const uint32_t*>(target->get_pixels());
    // The mask drops the top byte, so a black pixel does not count as lit through its alpha. The
    // single index relies on rows without padding.
    for (int k = 0; k < 320 * 240; ++k)
        lit_pixels += (px[k] & 0xFFFFFF) != 0;
    EXPECT_GT(lit_pixels, 100);
}

} // namespace
} // namespace swarmel::test
