/*
 * Puts each listed actor library through the same checks, first through raw symbol lookup and then
 * through the host. The rendering checks share feed, which makes repeatable sound, and render,
 * which plays a fixed seed, clock and sound through a fresh actor and returns the pixels, so that
 * two runs can be compared byte by byte. missing turns an absent library or absent OpenGL into a
 * skip instead of a failure. A second suite covers the actors that allow one live instance.
 */
#include <kaleon/gl_context.hpp>
#include <kaleon/kaleon.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The OpenGL actors draw headless (EGL surfaceless on llvmpipe when there is no GPU); every
// test below makes one instance at a time, as they allow.
const char* const kActors[] = {"tundral", "quenzel", "sorvane", "moriv", "pimbly", "zembra",
                               "astrelle", "swarmel"};
// An OpenGL actor has to be listed here as well as in kActors; otherwise its tests would fail, not
// skip, on a machine without OpenGL.
const char* const kGLActors[] = {"astrelle", "swarmel"};

std::string library_path(const std::string& name)
{
    const char* dir = std::getenv("KALEON_ACTOR_PATH");
    return std::string(dir ? dir : ".") + "/libactor_" + name + ".so";
}

bool built(const std::string& name)
{
    // Looks just for the file. A library that exists but does not load passes here and then fails
    // its tests, as it should not be skipped.
    struct stat st;
    return stat(library_path(name).c_str(), &st) == 0;
}

// Why `name` cannot run here: not built, or an OpenGL actor on a machine without EGL.
std::string missing(const std::string& name)
{
    if (!built(name))
        return "libactor_" + name + " is not built";
    std::string error;
    for (const char* gl : kGLActors)
        if (name == gl && !KN::GLContext::available(&error))
            return "no OpenGL: " + error;
    return {};
}

class EveryActor : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        const std::string why = missing(GetParam());
        if (!why.empty())
            GTEST_SKIP() << why;
    }
};

TEST_P(EveryActor, ExportsVersionAndStableDescriptor)
{
    // RTLD_NOW resolves the library's functions at once, so a missing one fails at this line and
    // not at a later call.
    void* library = dlopen(library_path(GetParam()).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto* version = static_cast<const int*>(dlsym(library, KAL_PLUGIN_VERSION_TAG));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(*version, 3005);
    auto get_info = reinterpret_cast<KalPluginGetInfoFunc>(dlsym(library, "get_plugin_info"));
    ASSERT_NE(get_info, nullptr);
    const KalPluginInfo* first = get_info();
    KalPluginInfo copy;
    // Keeps the bytes of the first answer, padding included, so that memcmp after another call
    // shows whether get_info returns the same address with unchanged contents.
    std::memcpy(&copy, first, sizeof copy);
    EXPECT_EQ(get_info(), first);
    EXPECT_EQ(std::memcmp(&copy, get_info(), sizeof copy), 0);
    EXPECT_EQ(first->kind, KAL_PLUGIN_KIND_ACTOR);
    EXPECT_STREQ(first->plugin_name, GetParam());
    EXPECT_EQ(first->reserved1, nullptr);
    EXPECT_EQ(first->reserved2, nullptr);
    ASSERT_NE(first->actor, nullptr);
    EXPECT_EQ(first->actor->reserved, nullptr);
    // Nothing but the two entry points leaves the library.
    EXPECT_EQ(dlsym(library, "act_tundral_render"), nullptr);
    dlclose(library);
}

TEST_P(EveryActor, RequisitionBeforeInitRoundsAndRaisesToMinimum)
{
    KN::ActorPtr actor = KN::Actor::load(GetParam());
    ASSERT_TRUE(actor);
    struct Case {
        int w, h;
    };
    // Swarmel draws at any size down to one pixel; the others want at least 32 a side.
    const int least = std::string(GetParam()) == "swarmel" ? 1 : 32;
    // A side may be rounded down but not up, except to the minimum. With a minimum of 32, 35 may
    // become 32 to 35, while 31, 0 and -5 must all become exactly 32.
    for (Case c : {Case{35, 31}, Case{0, -5}, Case{36, 40}, Case{641, 401}}) {
        int w = c.w, h = c.h;
        actor->requisition(w, h);
        EXPECT_GE(w, least) << c.w;
        EXPECT_GE(h, least) << c.h;
        EXPECT_LE(w, std::max(c.w, least));
        EXPECT_LE(h, std::max(c.h, least));
    }
}

// Feeds a 440 Hz tone with seeded noise so every frame has something to react to.
void feed(KN::Audio& audio, int frame)
{
    // 1470 samples are one frame at 44100 Hz and 30 frames a second. The time counts from frame 0,
    // so the tones join up between calls, and the noise is seeded by the frame number alone, so a
    // frame sounds the same in every run. The left peak is at most 0.6 + 0.15, inside full scale.
    std::vector<float> left(1470), right(1470);
    uint32_t state = 12345u + static_cast<uint32_t>(frame);
    for (size_t i = 0; i < left.size(); i++) {
        state = state * 1664525u + 1013904223u;
        const double t = (frame * 1470.0 + static_cast<double>(i)) / 44100.0;
        const float noise = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
        left[i] = 0.6f * static_cast<float>(std::sin(2 * M_PI * 440 * t)) + 0.3f * noise;
        right[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 110 * t)) - 0.3f * noise;
    }
    audio.push(left.data(), right.data(), left.size());
}

std::vector<uint8_t> render(const char* name, int width, int height, KalVideoDepth depth,
                            int frames)
{
    // The seed and the clock mode are set before the actor is loaded, so each call starts alike.
    // The surface is 32-bit whatever depth is asked for; depth is what the actor negotiates to
    // render in.
    kal_set_seed(99);
    kal_time_set_mode(KAL_TIME_MEDIA);
    KN::ActorPtr actor = KN::Actor::load(name);
    EXPECT_TRUE(actor);
    // A function that returns a value cannot use ASSERT_TRUE, so the failed load is recorded above
    // and the function leaves by hand.
    if (!actor)
        return {};
    EXPECT_TRUE(actor->realize());
    KN::VideoPtr video = KN::Video::create(width, height, KAL_VIDEO_DEPTH_32BIT);
    actor->set_video(video);
    actor->video_negotiate(depth, false, false);
    KN::Audio audio;
    for (int f = 0; f < frames; f++) {
        kal_time_set_media_usecs(static_cast<int64_t>(f) * 1000000 / 30);
        feed(audio, f);
        actor->run(audio);
    }
    // The pixels belong to video, which ends with this function, so they are copied out.
    const auto* pixels = static_cast<const uint8_t*>(video->get_pixels());
    return std::vector<uint8_t>(pixels, pixels + video->get_size());
}

TEST_P(EveryActor, RendersOddAndTinySizesAtEverySupportedDepthDeterministically)
{
    KN::ActorPtr probe = KN::Actor::load(GetParam());
    ASSERT_TRUE(probe);
    const int depths = probe->get_supported_depths();
    // Let go before render loads its own, to keep to one instance at a time.
    probe.reset();
    for (KalVideoDepth depth : {KAL_VIDEO_DEPTH_8BIT, KAL_VIDEO_DEPTH_32BIT, KAL_VIDEO_DEPTH_GL}) {
        if (!(depths & depth))
            continue;
        for (auto [w, h] : {std::pair{32, 32}, std::pair{35, 31}, std::pair{322, 203}}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " depth " << depth);
            // Compares two runs with each other, not with a stored picture: it shows that the
            // output repeats, not what it looks like.
            const auto first = render(GetParam(), w, h, depth, 12);
            const auto second = render(GetParam(), w, h, depth, 12);
            EXPECT_EQ(first, second);
        }
    }
}

TEST_P(EveryActor, IgnoresUnknownEventsAndUndeclaredParameters)
{
    KN::ActorPtr actor = KN::Actor::load(GetParam());
    ASSERT_TRUE(actor);
    ASSERT_TRUE(actor->realize());
    KN::VideoPtr video = KN::Video::create(64, 48, KAL_VIDEO_DEPTH_32BIT);
    actor->set_video(video);
    actor->video_negotiate(kal_video_depth_get_highest_nogl(actor->get_supported_depths()), false,
                           false);
    KalEventQueue* queue = actor->get_event_queue();
    for (int type : {1, 2, 3, 4, 5, 9, 10, 42}) {
        KalEvent event{};
        event.type = type;
        kal_event_queue_add(queue, &event);
    }
    // The host's list owns the stranger; the plug-in never declared it.
    KalParam* stranger = kal_param_new("no_such_parameter", "", KAL_PARAM_TYPE_INTEGER,
                                       KAL_PARAM_DEFAULT_INT(3), nullptr);
    kal_param_list_add(actor->get_params(), stranger);
    kal_event_queue_add_param(queue, stranger);
    // The second resize returns to 64x48, the size of the surface, so the frames below are drawn
    // with matching sizes.
    kal_event_queue_add_resize(queue, 40, 36);
    kal_event_queue_add_resize(queue, 64, 48);
    KN::Audio audio;
    for (int f = 0; f < 3; f++) {
        feed(audio, f);
        actor->run(audio);
    }
}

INSTANTIATE_TEST_SUITE_P(Actors, EveryActor, testing::ValuesIn(kActors));

// Quenzel, Swarmel and Astrelle keep their engines at module level: the host lets one instance
// of each live at a time, and a new one may start once the first has ended.
class SingleInstanceActor : public testing::TestWithParam<const char*> {};

TEST_P(SingleInstanceActor, SecondLiveInstanceIsRefusedUntilTheFirstEnds)
{
    const std::string name = GetParam();
    const std::string why = missing(name);
    if (!why.empty())
        GTEST_SKIP() << why;
    KN::ActorPtr first = KN::Actor::load(name);
    KN::ActorPtr second = KN::Actor::load(name);
    ASSERT_TRUE(first && second);
    KN::Audio audio;
    auto draw = [&](KN::Actor& actor) {
        KN::VideoPtr video = KN::Video::create(64, 48, KAL_VIDEO_DEPTH_32BIT);
        actor.set_video(video);
        actor.video_negotiate(KAL_VIDEO_DEPTH_32BIT, false, false);
        for (int f = 0; f < 3; f++) {
            feed(audio, f);
            actor.run(audio);
        }
    };
    // Loading two instances is allowed; realize is what the limit applies to. The refusal must not
    // stick to the second object, which has to start once the first is gone.
    ASSERT_TRUE(first->realize());
    std::string error;
    EXPECT_FALSE(second->realize(&error));
    EXPECT_EQ(error, "actor '" + name +
                         "' allows one live instance per process, and one is running already");
    draw(*first);
    draw(*second); // never initialised: the host draws nothing
    first.reset();
    EXPECT_TRUE(second->realize(&error)) << error;
    draw(*second);
}

INSTANTIATE_TEST_SUITE_P(Actors, SingleInstanceActor,
                         testing::Values("quenzel", "swarmel", "astrelle"));

} // namespace
