// The descriptor and callbacks: requisition, the refused contexts and second instances, resize,
// a missing data folder, and cleanup after a failed init.
#include "astrelle.h"
#include "tests/fixture.h"

#include <kaleon/kaleon.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

// The test stands in for the GL's query so that init can meet a context with a small maximum
// texture size; every other query goes to the real GL.
namespace {
// Zero lets the real value through; a test sets a positive number to replace it.
GLint fake_max_texture_size = 0;
}

// A definition in the executable is found ahead of the GL library's when symbols are resolved
// dynamically, so calls from the code under test arrive here.
extern "C" void glGetIntegerv(GLenum pname, GLint* data)
{
    using Real = void (*)(GLenum, GLint*);
    // RTLD_NEXT finds the next definition after this one; a plain call by name would come straight
    // back here. The lookup is done once and kept.
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "glGetIntegerv"));
    if (pname == GL_MAX_TEXTURE_SIZE && fake_max_texture_size > 0) {
        *data = fake_max_texture_size;
        return;
    }
    real(pname, data);
}

namespace astrelle::test {
namespace {

// Holds its own copies of the texts, so a record stays valid after the handler has returned.
struct LogRecord {
    int severity;
    std::string function;
    std::string message;
};

// Collects every message logged during a test, so that tests can check wording, severity and
// count.
class GlueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The handler is a plain function pointer, so the lambda captures nothing and gets the
        // vector through the user argument.
        kal_log_set_handler(
            [](int severity, const char*, int, const char* function, const char* message, void* user) {
                static_cast<std::vector<LogRecord>*>(user)->push_back({severity, function, message});
            },
            &log);
    }

    // Runs after the test's local instances are gone, so messages from their cleanup are still
    // collected. The handler must go before `log` is destroyed, and the faked size is global and
    // would otherwise leak into the next test.
    void TearDown() override
    {
        kal_log_set_handler(nullptr, nullptr);
        fake_max_texture_size = 0;
    }

    // Matches part of a message anywhere in the log so far, not just in the latest record.
    bool logged(const std::string& text) const
    {
        for (const LogRecord& r : log)
            if (r.message.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::vector<LogRecord> log;
};

TEST_F(GlueTest, DescriptorIsStableAndAsksForAGlContext)
{
    const KalPluginInfo* info = get_plugin_info();
    ASSERT_EQ(info, get_plugin_info());
    EXPECT_EQ(__kn_plugin_kaleon_api_version, 3005);
    EXPECT_EQ(info->kind, 0);
    EXPECT_STREQ(info->plugin_name, "astrelle");
    EXPECT_EQ(info->init, kn_astrelle_init);
    const KalActorCallbacks* actor = info->actor;
    EXPECT_EQ(actor->video_options.depth, KAL_VIDEO_DEPTH_GL);
    const struct {
        KalGLAttr attr;
        int value;
    } wanted[] = {{KAL_GL_ATTRIBUTE_RGBA, 1},     {KAL_GL_ATTRIBUTE_DOUBLEBUFFER, 1},
                  {KAL_GL_ATTRIBUTE_RED_SIZE, 5}, {KAL_GL_ATTRIBUTE_GREEN_SIZE, 5},
                  {KAL_GL_ATTRIBUTE_BLUE_SIZE, 5}, {KAL_GL_ATTRIBUTE_DEPTH_SIZE, 16}};
    int asked = 0;
    // Counting the used entries shows that nothing beyond the six wanted attributes is asked for.
    for (const KalGLAttrEntry& e : actor->video_options.gl_attrs)
        asked += e.attribute != KAL_GL_ATTRIBUTE_NONE;
    EXPECT_EQ(asked, 6);
    for (const auto& w : wanted) {
        // The table is indexed by the attribute itself, and each entry repeats its own number.
        EXPECT_EQ(actor->video_options.gl_attrs[w.attr].attribute, w.attr);
        EXPECT_EQ(actor->video_options.gl_attrs[w.attr].value, w.value);
    }
    EXPECT_EQ(kn_astrelle_palette(nullptr), nullptr);
}

TEST_F(GlueTest, RequisitionRaisesEachSideTo32)
{
    // Only a side below 32 changes: 35x31 becomes 35x32, zero and negative sides become 32, and
    // odd sizes such as 641x479 are not rounded.
    const struct {
        int w, h, want_w, want_h;
    } cases[] = {{35, 31, 35, 32}, {0, -5, 32, 32}, {641, 479, 641, 479}, {32, 32, 32, 32}};
    for (const auto& c : cases) {
        int w = c.w, h = c.h;
        kn_astrelle_requisition(nullptr, &w, &h);
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
    }
}

TEST_F(GlueTest, InitRefusesAMaximumTextureSizeBelow256)
{
    Instance inst(64, 48);
    ASSERT_TRUE(inst.ready()) << inst.why();
    // 255 is the largest size that is refused and 256, used further down, the smallest that is
    // accepted.
    fake_max_texture_size = 255;
    // start() marks the instance as started even when init refuses, so that cleanup() still calls
    // the plug-in's cleanup.
    EXPECT_FALSE(inst.start());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().severity, 4);
    EXPECT_EQ(log.back().message, "Astrelle: max texture size is lower than 256");
    EXPECT_EQ(log.back().function, "kn_astrelle_init");
    auto* priv = static_cast<AstrellePrivate*>(kal_plugin_get_private(inst.plugin));
    ASSERT_NE(priv, nullptr) << "the record is attached before the check";
    EXPECT_EQ(priv->pcm_buffer, nullptr);
    inst.cleanup(); // copes with the half-built record

    // The same plug-in handle is started again, which shows that a refusal followed by cleanup
    // leaves nothing that blocks a later init.
    fake_max_texture_size = 256;
    EXPECT_TRUE(inst.start());
    Track track;
    inst.frame(track);
}

TEST_F(GlueTest, ASecondLiveInstanceIsRefusedAndTheFirstRunsOn)
{
    Instance first(64, 48);
    ASSERT_TRUE(first.ready()) << first.why();
    ASSERT_TRUE(first.start());
    Track track;
    first.frame(track);

    std::string error;
    // A second handle from the host, while the callbacks called below are still the test
    // executable's, so both handles meet the same module state.
    KN::ActorPtr other = KN::Actor::load("astrelle", &error);
    ASSERT_TRUE(other) << error;
    KalPluginData* second = &other->get_plugin();
    EXPECT_EQ(kn_astrelle_init(second), 0);
    EXPECT_TRUE(logged("Astrelle: an instance is already running in this process"));
    EXPECT_EQ(log.back().severity, 4);
    // Cleaning up the refused handle must not touch what the running instance owns; the frame
    // drawn next proves it.
    kn_astrelle_cleanup(second);

    Instance::switch_to(5);
    first.frame(track);
    EXPECT_GT(lit_pixels(first.pixels()), 0) << "the first instance kept its lists and images";
    // Cleans up early, and the destructor then does nothing more. The GL context lives on in
    // `first`, so the init below still has a current one.
    first.cleanup();

    EXPECT_EQ(kn_astrelle_init(second), 1) << "once the first is gone, a new one may start";
    kn_astrelle_cleanup(second);
}

TEST_F(GlueTest, ResizeSetsTheViewportAndKeepsTheProjection)
{
    Instance inst(64, 48);
    ASSERT_TRUE(inst.ready()) << inst.why();
    ASSERT_TRUE(inst.start());
    // Two resizes with a key press between them: the handler has to pass over the key and go on,
    // and the last size wins.
    KalEventQueue* queue = kal_event_queue_new();
    kal_event_queue_add_resize(queue, 100, 80);
    KalEvent other{};
    other.type = KAL_EVENT_KEYDOWN;
    kal_event_queue_add(queue, &other);
    kal_event_queue_add_resize(queue, 640, 480);
    GLfloat before[16], after[16];
    // Read just before the events, so that the comparison covers nothing but their handling. The
    // starting size 64x48 and the final 640x480 are both 4:3.
    glGetFloatv(GL_PROJECTION_MATRIX, before);
    EXPECT_EQ(kn_astrelle_events(inst.plugin, queue), 1);
    kal_event_queue_free(queue);
    EXPECT_EQ(general.width, 640);
    EXPECT_EQ(general.height, 480);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 640);
    EXPECT_EQ(viewport[3], 480);
    glGetFloatv(GL_PROJECTION_MATRIX, after);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(before[i], after[i]);
    // 45° at aspect 4/3: m[0] = f / aspect, m[5] = f with f = 1 / tan(22.5°).
    EXPECT_NEAR(after[5] / after[0], 4.0 / 3.0, 1e-6);
}

TEST_F(GlueTest, MissingTexturesAreSaidOnceEachAndTheScenesStillDraw)
{
    const char* old = std::getenv("KALEON_DATA_DIR");
    // Copied because the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    const std::string saved = old ? old : "";
    setenv("KALEON_DATA_DIR", "/nonexistent-astrelle-data", 1);
    Instance inst(64, 48);
    ASSERT_TRUE(inst.ready()) << inst.why();
    const bool started = inst.start();
    // The environment is shared by the whole process, so it is put back before the assertion on
    // `started`, which would leave the test on failure.
    if (old)
        setenv("KALEON_DATA_DIR", saved.c_str(), 1);
    else
        unsetenv("KALEON_DATA_DIR");
    ASSERT_TRUE(started);
    // Counts the matching records instead of only looking for one, so a repeated message shows up
    // as a higher number.
    auto said = [this] {
        int n = 0;
        for (const LogRecord& r : log)
            n += r.message.find("Astrelle: cannot use") != std::string::npos;
        return n;
    };
    EXPECT_EQ(said(), 6);
    // A period of 0 gives a steady tone without noise bursts.
    Track track(0.5f, 0);
    for (int scene = 0; scene < kSceneCount; scene++) {
        Instance::switch_to(scene);
        // Ten frames let a scene build up its picture; only the last one is read back.
        for (int f = 0; f < 10; f++)
            inst.frame(track);
        // Scenes that draw more than their images show it; the others draw them untextured.
        if (scene <= 3 || scene == 5) {
            EXPECT_GT(lit_pixels(inst.pixels()), 0) << my_effect[scene].name;
        }
    }
    // The count still includes the six messages from init, so equality means that running all the
    // scenes added none.
    EXPECT_EQ(said(), 6) << "not said again when the scenes start";
}

} // namespace
} // namespace astrelle::test
