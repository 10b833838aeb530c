// OpenGL actors: the headless context the host makes for them and the read-back of their frames,
// driven through the GL probe of plugins/ and through KN::GLContext directly.
#include "gl/egl.hpp"

#include <kaleon/gl_context.hpp>
#include <kaleon/kaleon.hpp>

#include <GL/gl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

// Checks OpenGL frames from both ends: the pixels that reach a 32-bit surface and the log lines
// the probe writes from inside its callbacks. The actor tests load and realize a probe, give it a
// target, negotiate a depth and then run it, in that order, before they look at pixels. The
// context tests at the end draw with plain GL calls and read back through the context itself. The
// log handler and the actor path are shared by the whole process, so small scope objects and
// fixtures set them and put them back.
constexpr uint32_t kRed = 0xffff0000u;
constexpr uint32_t kGreen = 0xff00ff00u;
constexpr uint32_t kBlue = 0xff0000ffu;

// Repeats the shade in each colour byte under a full alpha: 64 gives 0xff404040.
uint32_t grey(uint32_t shade)
{
    return 0xff000000u | shade << 16 | shade << 8 | shade;
}

// Alpha holds what the actor drew, as for a 32-bit actor, and nothing downstream reads it.
uint32_t pixel(const KN::Video& video, int x, int y)
{
    // Pitch is in bytes and may exceed the row's width, so the row is stepped to before the cast
    // to pixels.
    const auto* row = static_cast<const uint8_t*>(video.get_pixels()) +
                      static_cast<std::size_t>(y) * video.get_pitch();
    // Forcing alpha lets whole pixels be compared with the opaque constants, although the probe
    // clears with alpha 0.
    return reinterpret_cast<const uint32_t*>(row)[x] | 0xff000000u;
}

// The GL probe's picture: red top-left, green top-right, blue bottom-left, grey elsewhere.
void expect_probe_picture(const KN::Video& video, uint32_t background)
{
    // The inner samples keep clear of the seams, where an odd size or scaling may round either
    // way. At 37x45 the seams lie at 18.5 and 22.5, and the samples are at columns 16 and 19 and
    // rows 20 and 23.
    const int w = video.get_width(), h = video.get_height();
    EXPECT_EQ(pixel(video, 0, 0), kRed);
    EXPECT_EQ(pixel(video, w / 2 - 2, h / 2 - 2), kRed);
    EXPECT_EQ(pixel(video, w - 1, 0), kGreen);
    EXPECT_EQ(pixel(video, w / 2 + 1, h / 2 - 2), kGreen);
    EXPECT_EQ(pixel(video, 0, h - 1), kBlue);
    EXPECT_EQ(pixel(video, w / 2 - 2, h / 2 + 1), kBlue);
    // No quad covers the bottom-right quarter, so it shows the clear colour and thereby the shade
    // parameter.
    EXPECT_EQ(pixel(video, w - 1, h - 1), background);
    EXPECT_EQ(pixel(video, w / 2 + 1, h / 2 + 1), background);
}

// Collects the GL probe's reports ("glprobe: ...") and the host's other messages.
class LogCapture {
public:
    // The handler keeps a bare pointer to this object, so it must be taken out again before the
    // object dies.
    LogCapture() { kal_log_set_handler(&LogCapture::handle, this); }
    ~LogCapture() { kal_log_set_handler(nullptr, nullptr); }
    std::vector<std::string> calls;
    std::vector<std::string> messages;
    // Hands over the calls so far and leaves the list empty, so the next take holds only what came
    // after. The other messages stay.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }

private:
    static void handle(int, const char*, int, const char*, const char* message, void* self)
    {
        auto* capture = static_cast<LogCapture*>(self);
        std::string m(message);
        // rfind from position 0 tests for a prefix only; 9 is the length of "glprobe: ".
        if (m.rfind("glprobe: ", 0) == 0)
            capture->calls.push_back(m.substr(9));
        else
            capture->messages.push_back(m);
    }
};

// The GL probe has a folder of its own, on the actor path while a test runs.
class GLProbeTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The value is copied before setenv, which may invalidate the pointer getenv returned.
        const char* path = std::getenv("KALEON_ACTOR_PATH");
        m_saved = path ? path : "";
        setenv("KALEON_ACTOR_PATH", (m_saved + ":" + KALEON_TEST_GL_ACTOR_DIR).c_str(), 1);
    }
    void TearDown() override { setenv("KALEON_ACTOR_PATH", m_saved.c_str(), 1); }

private:
    std::string m_saved;
};

using GLProbe = GLProbeTest;

// Fills target and returns a running probe, or null when loading or realizing fails, in which case
// target is left as it was. A refused negotiation is recorded as a failure but still returns the
// actor, so callers assert only on the pointer.
KN::ActorPtr start_probe(int width, int height, KN::VideoPtr& target)
{
    std::string error;
    KN::ActorPtr actor = KN::Actor::load("glprobe", &error);
    EXPECT_TRUE(actor) << error;
    if (!actor || !actor->realize())
        return nullptr;
    target = KN::Video::create(width, height, KAL_VIDEO_DEPTH_32BIT);
    actor->set_video(target);
    EXPECT_TRUE(actor->video_negotiate(KAL_VIDEO_DEPTH_GL, false, false));
    return actor;
}

TEST_F(GLProbe, ContextIsCurrentInEveryCallback)
{
    // Installed before the probe starts, or its init line would be missed.
    LogCapture log;
    KN::VideoPtr target;
    KN::ActorPtr actor = start_probe(64, 48, target);
    ASSERT_TRUE(actor) << testing::PrintToString(log.messages);
    KN::Audio audio;
    actor->run(audio);
    actor->run(audio);
    // Destroying the actor here, while the capture is still in place, puts its cleanup line in the
    // list.
    actor.reset();
    // The resize comes once, ahead of the first frame; the second run has no size change to
    // report.
    EXPECT_THAT(log.take(),
                ElementsAre("init current 1 texture 1", "events current 1",
                            "resize 64x48 viewport 64x48", "render current 1 top-left 255,0,0",
                            "events current 1", "render current 1 top-left 255,0,0",
                            "cleanup current 1"));
    EXPECT_THAT(log.messages, testing::IsEmpty());
}

struct Target {
    int width, height;
    KalVideoDepth asked; // GL, or a CPU depth the probe does not offer
};

// WithParamInterface adds the parameter without a second testing::Test base, which GLProbeTest
// already brings.
class GLProbeFrame : public GLProbeTest, public testing::WithParamInterface<Target> {};

// An odd size, a size requisition raises (drawn at 32x32, scaled into the target), and a
// negotiation that asks for 32 bits, which a GL-only actor meets by reading back.
TEST_P(GLProbeFrame, ArrivesTopRowFirstInHostByteOrder)
{
    const Target t = GetParam();
    KN::ActorPtr actor = KN::Actor::load("glprobe");
    ASSERT_TRUE(actor);
    ASSERT_TRUE(actor->realize());
    KN::VideoPtr target = KN::Video::create(t.width, t.height, KAL_VIDEO_DEPTH_32BIT);
    actor->set_video(target);
    ASSERT_TRUE(actor->video_negotiate(t.asked, false, false));
    KN::Audio audio;
    actor->run(audio);
    // 64 is the shade the probe starts with; nothing here changes it.
    expect_probe_picture(*target, grey(64));
}

INSTANTIATE_TEST_SUITE_P(Sizes, GLProbeFrame,
                         testing::Values(Target{64, 48, KAL_VIDEO_DEPTH_GL},
                                         Target{37, 45, KAL_VIDEO_DEPTH_GL},
                                         Target{16, 16, KAL_VIDEO_DEPTH_GL},
                                         Target{40, 40, KAL_VIDEO_DEPTH_32BIT}));

TEST_F(GLProbe, ANewTargetResizesTheViewportAndTheReadBack)
{
    LogCapture log;
    KN::VideoPtr target;
    KN::ActorPtr actor = start_probe(64, 48, target);
    ASSERT_TRUE(actor);
    KN::Audio audio;
    actor->run(audio);
    // Wider but lower than 64x48, so a width or height left over from the old target would show.
    KN::VideoPtr wider = KN::Video::create(90, 34, KAL_VIDEO_DEPTH_32BIT);
    actor->set_video(wider);
    // Drops the start-up and first-frame lines, so the resize found below can only come from the
    // new target.
    log.take();
    actor->run(audio);
    EXPECT_THAT(log.take(), Contains("resize 90x34 viewport 90x34"));
    expect_probe_picture(*wider, grey(64));
}

TEST_F(GLProbe, TwoInstancesKeepTheirOwnState)
{
    LogCapture log;
    KN::VideoPtr first_target, second_target;
    KN::ActorPtr first = start_probe(48, 40, first_target);
    KN::ActorPtr second = start_probe(48, 40, second_target);
    ASSERT_TRUE(first && second);
    // Texture names count up within a context, so two instances both getting 1 shows that they
    // share no names.
    EXPECT_THAT(log.calls, Contains("init current 1 texture 1").Times(2));
    kal_param_set_from_string(kal_param_list_get(first->get_params(), "shade"), "200");
    KN::Audio audio;
    // Alternating the two makes each frame follow the other's, so a shade leaking between contexts
    // would show in a target.
    for (int i = 0; i < 3; ++i) {
        first->run(audio);
        second->run(audio);
    }
    expect_probe_picture(*first_target, grey(200));
    expect_probe_picture(*second_target, grey(64));
}

// A transition needs both pictures in 32 bits: the GL probe's read back, the CPU probe's
// converted through its palette.
TEST_F(GLProbe, SlidesToACpuActorAndBack)
{
    KN::VideoPtr gl_target;
    KN::ActorPtr gl = start_probe(64, 48, gl_target);
    ASSERT_TRUE(gl);
    KN::ActorPtr cpu = KN::Actor::load("probe");
    ASSERT_TRUE(cpu && cpu->realize());
    KN::VideoPtr cpu_target = KN::Video::create(64, 48, KAL_VIDEO_DEPTH_32BIT);
    cpu->set_video(cpu_target);
    // The probe draws 8-bit indices while its target has 32 bits, so the actor has to convert each
    // frame.
    ASSERT_TRUE(cpu->video_negotiate(KAL_VIDEO_DEPTH_8BIT, false, false));
    std::string error;
    KN::MorphPtr morph = KN::Morph::load("slide_left", &error);
    ASSERT_TRUE(morph) << error;
    ASSERT_TRUE(morph->realize());
    KN::VideoPtr mix = KN::Video::create(64, 48, KAL_VIDEO_DEPTH_32BIT);
    morph->set_video(mix);
    morph->set_progress(0.5f);
    KN::Audio audio;

    // Half of the mixed top row comes from each picture's top row.
    auto from_each = [&](const KN::VideoPtr& from, const KN::VideoPtr& to) {
        gl->run(audio);
        cpu->run(audio);
        morph->run(audio, from, to);
        int from_first = 0, from_second = 0;
        // Looks each mixed pixel up anywhere in the two source rows, so the test doesn't depend on
        // how far the slide has moved them. The rows can't be confused: the GL one is pure red and
        // green, while each colour of the CPU one has a component of 10.
        for (int x = 0; x < 64; ++x) {
            bool in_first = false, in_second = false;
            for (int sx = 0; sx < 64; ++sx) {
                in_first |= pixel(*mix, x, 0) == pixel(*from, sx, 0);
                in_second |= pixel(*mix, x, 0) == pixel(*to, sx, 0);
            }
            from_first += in_first;
            from_second += in_second;
        }
        // Half of 64 is 32; the margin of 2 allows for rounding at the seam.
        EXPECT_GE(from_first, 30);
        EXPECT_GE(from_second, 30);
    };
    from_each(gl_target, cpu_target);
    // Both actors run again first, so the lookup compares the mix with the frames it was made
    // from.
    from_each(cpu_target, gl_target);
}

// Every context goes with its instance (and under the leak checker, all it held).
TEST_F(GLProbe, ManyInstancesComeAndGo)
{
    // Counted relative to the start, since the process may already hold contexts.
    const int before = KN::gl_contexts_alive();
    KN::Audio audio;
    for (int i = 0; i < 10; ++i) {
        KN::VideoPtr target;
        KN::ActorPtr actor = start_probe(40 + i, 32, target);
        ASSERT_TRUE(actor);
        // The actor of the previous round died at the end of its loop body, so the count never
        // climbs past one more than before.
        EXPECT_EQ(KN::gl_contexts_alive(), before + 1);
        actor->run(audio);
        EXPECT_EQ(pixel(*target, 0, 0), kRed);
    }
    EXPECT_EQ(KN::gl_contexts_alive(), before);
}

TEST(GLContext, DrawsAndReadsBackWithoutAnActor)
{
    std::string error;
    auto gl = KN::GLContext::create(20, 10, nullptr, &error);
    ASSERT_TRUE(gl) << error;
    ASSERT_TRUE(gl->make_current());
    EXPECT_THAT(gl->get_renderer(), testing::Not(testing::IsEmpty()));
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // One red row at the bottom of the GL frame is the last row of the surface.
    glEnable(GL_SCISSOR_TEST);
    // glClear obeys the scissor box, so only GL row 0 turns red and the other nine stay blue.
    glScissor(0, 0, 20, 1);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    // A pitch wider than the row must not shift rows.
    std::vector<uint32_t> pixels(24 * 10, 0);
    // Rows are 24 pixels apart but 20 wide, leaving 4 of padding. The surface doesn't own the
    // vector, which must outlive it.
    KN::VideoPtr frame =
        KN::Video::wrap(pixels.data(), false, 20, 10, KAL_VIDEO_DEPTH_32BIT, 24 * 4);
    ASSERT_TRUE(gl->read_pixels(*frame));
    EXPECT_EQ(pixel(*frame, 19, 8), kBlue);
    EXPECT_EQ(pixel(*frame, 0, 9), kRed);
    // Index 236 is the first padding pixel of the last row, just after its 20 drawn ones.
    EXPECT_EQ(pixels[9 * 24 + 20], 0u); // padding untouched

    ASSERT_TRUE(gl->resize(8, 6));
    EXPECT_EQ(gl->get_width(), 8);
    // Still the old size, so the read must fail and log both sizes instead of writing a partial
    // frame.
    KN::VideoPtr wrong = KN::Video::create(20, 10, KAL_VIDEO_DEPTH_32BIT);
    LogCapture log;
    EXPECT_FALSE(gl->read_pixels(*wrong));
    EXPECT_THAT(log.messages, Contains(HasSubstr("8x6 frame into a 20x10 surface")));
}

TEST(GLContext, CurrentPutsBackTheContextThatWasCurrent)
{
    auto outer = KN::GLContext::create(8, 8, nullptr, nullptr);
    auto inner = KN::GLContext::create(8, 8, nullptr, nullptr);
    ASSERT_TRUE(outer && inner);
    outer->make_current();
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    {
        KN::GLContext::Current scope(*inner);
        ASSERT_TRUE(scope);
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    }
    // The query goes to whichever context is current. Had inner stayed current, its red clear
    // colour would give 0 for green.
    GLfloat color[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, color);
    EXPECT_EQ(color[1], 1.0f); // outer's state, untouched by inner
}

// One request the host must turn down, with a piece of the error text that names the cause.
struct Refused {
    KalGLAttr attribute;
    int value;
    const char* reason;
};

class GLContextRefuses : public testing::TestWithParam<Refused> {};

TEST_P(GLContextRefuses, AttributesNoFramebufferGives)
{
    // Starts from zeroed options, so the entry below is the only attribute asked for and the only
    // possible cause of refusal.
    KalVideoAttrOptions options{};
    KAL_VIDEO_ATTR_OPTIONS_GL_ENTRY(options, GetParam().attribute, GetParam().value);
    std::string error;
    EXPECT_FALSE(KN::GLContext::create(16, 16, &options, &error));
    EXPECT_THAT(error, HasSubstr(GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(
    Attributes, GLContextRefuses,
    testing::Values(Refused{KAL_GL_ATTRIBUTE_ACCUM_RED_SIZE, 8, "accumulation"},
                    Refused{KAL_GL_ATTRIBUTE_STEREO, 1, "stereo"},
                    Refused{KAL_GL_ATTRIBUTE_RGBA, 0, "colour-index"},
                    Refused{KAL_GL_ATTRIBUTE_RED_SIZE, 10, "more than 8 bits"}));

// One zero side is enough to refuse, and the error must quote the size that was asked for.
TEST(GLContext, EmptyFrameIsRefused)
{
    std::string error;
    EXPECT_FALSE(KN::GLContext::create(0, 10, nullptr, &error));
    EXPECT_THAT(error, HasSubstr("0x10"));
}

} // namespace
