// The host callbacks, called directly on a host plug-in handle: requisition, parameters,
// event batches and the copy of the picture into the surface.
#include "actor_quenzel.h"
#include "blur.h"
#include "config.h"
#include "fixture.h"
#include "img.h"
#include "quenzel.h"

#include <kaleon/kaleon.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace quenzel::test {
namespace {

// Calls the host callbacks directly and checks the module state they leave behind. Events are
// queued on the plug-in's queue, handed over as one batch by events(), and then read back from the
// config record, the image buffers and the palette. Buffers and colours are brought up to date at
// the end of a batch, so the order of settings inside it does not matter for them. The rendering
// tests then copy the picture into a surface and compare the bytes. Unlike the settings tests,
// these start without the host's defaults having been delivered.
TEST(Requisition, RoundsWidthToMultipleOf4AndHeightToEvenWithin32)
{
    // Sizes are rounded down first and then raised to 32: 35x31 becomes 32x30 and then 32x32,
    // while 67x35 becomes 64x34. Zero and negative sizes end at the minimum too.
    const struct {
        int w, h, want_w, want_h;
    } cases[] = {{641, 481, 640, 480}, {30, 31, 32, 32},     {0, 0, 32, 32},
                 {35, 31, 32, 32},     {-5, -5, 32, 32},     {36, 36, 36, 36},
                 {1923, 1081, 1920, 1080}, {33, 33, 32, 32}, {67, 35, 64, 34}};
    for (const auto& c : cases) {
        int w = c.w, h = c.h;
        // The null handle works as long as the callback computes from the two sizes alone.
        act_quenzel_requisition(nullptr, &w, &h);
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
    }
}

using GlueTest = PluginTest;

TEST_F(GlueTest, InitDeclaresItsParametersInOrder)
{
    const char* names[] = {"color",        "color_style",    "signal_color",   "contour_lines",
                           "hue_on_beats", "background",     "blur_style",     "transition_speed",
                           "blur_when",    "blur_stencil",   "fade_speed",     "slow_motion",
                           "signal_style", "plot_style",     "thick_on_beats", "flash_style",
                           "overall_effect", "floaters",     "cpu_speed",      "beat_sensitivity",
                           "config_string", "show_info",     "info_timeout",   "show_timestamp"};
    KalParamList* list = kal_plugin_get_params(plugin);
    // Checked before the loop, which reads 24 names. A new parameter changes this count, the loop
    // bound and the array.
    ASSERT_EQ(kal_param_list_count(list), 24);
    for (int i = 0; i < 24; ++i)
        EXPECT_STREQ(kal_param_get_name(kal_param_list_get_nth(list, i)), names[i]);

    const KalColor* cyan = kal_param_get_value_color(param("color"));
    EXPECT_EQ(cyan->r, 0);
    EXPECT_EQ(cyan->g, 255);
    EXPECT_EQ(cyan->b, 255);
    double lo = 0, hi = 0;
    ASSERT_TRUE(kal_param_get_range(param("beat_sensitivity"), &lo, &hi));
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 10);
    // The record follows the parameter only once its event arrives.
    EXPECT_EQ(kal_param_get_value_bool(param("show_timestamp")), 1);
    EXPECT_EQ(config.show_timestamp, 0);
    EXPECT_EQ(config.color, 0x00FFFFu);
    EXPECT_STREQ(config.blur_style, "Random");
}

// "Medium CPU" halves the working width, so 640x400 gives a 320x400 image. Rebuilding on the
// resize alone, before the speed was read, would leave the width at 640.
TEST_F(GlueTest, AResizeAndAParameterInOneBatchRebuildOnceAfterBoth)
{
    kal_event_queue_add_resize(queue(), 640, 400);
    kal_param_set_value_string(param("cpu_speed"), "Medium CPU");
    events();
    EXPECT_EQ(img_physwidth, 640);
    EXPECT_EQ(img_physheight, 400);
    EXPECT_EQ(speed, 'M');
    EXPECT_EQ(img_width, 320);
    EXPECT_EQ(img_height, 400);
    // The private data must follow the module's new buffer, since the copy to the surface reads
    // through it.
    EXPECT_EQ(priv->image, img_buf);
}

TEST_F(GlueTest, CpuSpeedAloneWaitsForTheNextResize)
{
    kal_event_queue_add_resize(queue(), 200, 100);
    events();
    unsigned char* const buffer = img_buf;
    // A marker in the picture, because a rebuild could return a buffer at the same address and the
    // pointer check alone would miss it.
    img_buf[7] = 99;

    kal_param_set_value_string(param("cpu_speed"), "Slow CPU");
    events();
    EXPECT_STREQ(config.cpu_speed, "Slow CPU");
    EXPECT_EQ(img_buf, buffer);
    EXPECT_EQ(img_buf[7], 99);
    EXPECT_EQ(img_width, 200);

    // The size is the same as before, yet the event rebuilds the image with the waiting speed:
    // "Slow CPU" halves both sides, 200x100 to 100x50.
    kal_event_queue_add_resize(queue(), 200, 100);
    events();
    EXPECT_EQ(img_width, 100);
    EXPECT_EQ(img_height, 50);
}

TEST_F(GlueTest, ColourSettingsTakeEffectAtTheEndOfTheBatch)
{
    KalColor red;
    kal_color_set(&red, 255, 0, 0);
    kal_param_set_value_color(param("color"), &red);
    kal_param_set_value_string(param("color_style"), "Threshold");
    events();
    EXPECT_EQ(config.color, 0xFF0000u);
    // Read after the batch, when the new colour and the new style are both in place; entry 100 is
    // then plain red.
    const KalColor& c = kal_palette_get_colors(act_quenzel_palette(plugin))[100];
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.b, 0);
}

TEST_F(GlueTest, EveryDeclaredParameterReachesTheSettings)
{
    kal_param_set_value_string(param("plot_style"), "Radar");
    kal_param_set_value_bool(param("slow_motion"), 1);
    kal_param_set_value_integer(param("beat_sensitivity"), 9);
    // The parameter already holds 1 while the record holds 0. Going through 0 makes the last call
    // a real change, and the later event decides the result.
    kal_param_set_value_bool(param("show_timestamp"), 0);
    kal_param_set_value_bool(param("show_timestamp"), 1);
    // This string spells the default look, with L for the "Line" plot, yet "Radar" from the same
    // batch must stand.
    kal_param_set_value_string(param("config_string"), "65535RMNNNB/RaMFNN/SLYNNN");
    events();
    EXPECT_STREQ(config.plot_style, "Radar");
    EXPECT_EQ(config.slow_motion, 1);
    EXPECT_EQ(config.beat_sensitivity, 9);
    EXPECT_EQ(config.show_timestamp, 1);
    EXPECT_STREQ(config.config_string, "65535RMNNNB/RaMFNN/SLYNNN");
}

TEST_F(GlueTest, UnknownParametersAndOtherEventsChangeNothing)
{
    std::vector<std::string> messages;
    // Severity, source position and function are joined into the text, so one comparison covers
    // the whole log call.
    kal_log_set_handler(
        [](int severity, const char* file, int line, const char* function, const char* message,
           void* user) {
            static_cast<std::vector<std::string>*>(user)->push_back(
                std::to_string(severity) + " " + file + ":" + std::to_string(line) + " " +
                function + ": " + message);
        },
        &messages);
    // A parameter the host holds for this instance but Quenzel never declared.
    KalParam* stranger = kal_param_new("stranger", "Stranger", KAL_PARAM_TYPE_INTEGER,
                                       KAL_PARAM_DEFAULT_INT(1), nullptr);
    kal_param_list_add(kal_plugin_get_params(plugin), stranger);
    kal_event_queue_add_param(queue(), stranger);
    KalEvent other{};
    other.type = KAL_EVENT_KEYDOWN;
    kal_event_queue_add(queue(), &other);
    other.type = KAL_EVENT_QUIT;
    kal_event_queue_add(queue(), &other);

    unsigned char* const buffer = img_buf;
    events();
    // The same pointer and the fixture's width show that nothing was rebuilt.
    EXPECT_EQ(img_buf, buffer);
    EXPECT_EQ(config.width, 256);
    ASSERT_EQ(messages.size(), 1u);
    // The text includes the source position of the log call, so moving that call means changing
    // this expectation. The single entry also shows that the key and quit events pass without a
    // message.
    EXPECT_EQ(messages[0], "2 plugins/actor/quenzel/config:698 config_change_param: Unknown param "
                           "'stranger'");
}

TEST_F(GlueTest, ANewSongEventTakesOverTheSongInformation)
{
    KalSongInfo* song = kal_songinfo_new(KAL_SONGINFO_TYPE_ADVANCED);
    kal_songinfo_set_song(song, "Caves");
    kal_songinfo_set_artist(song, "Someone");
    // Cleared by hand, so the 1 found afterwards comes from the event.
    quenzelinfo = 0;
    kal_event_queue_add_newsong(queue(), song);
    events();
    // Released before the checks, so songinfo has to hold the title without help from this object.
    kal_songinfo_free(song);
    EXPECT_EQ(quenzelinfo, 1);
    EXPECT_EQ(kal_songinfo_get_type(songinfo), KAL_SONGINFO_TYPE_ADVANCED);
    EXPECT_STREQ(kal_songinfo_get_song(songinfo), "Caves");
}

TEST_F(GlueTest, ThePictureIsCopiedRowByRowAtTheSurfacePitch)
{
    kal_event_queue_add_resize(queue(), 64, 40);
    kal_param_set_value_string(param("signal_style"), "Oscilloscope");
    events();
    // The values run from 3 to 3 + 63 + 39 = 105. They fit a byte, differ from the 0 and 0xAB
    // looked for below, and change with each step in x or y, so a shifted row shows.
    for (int y = 0; y < img_height; ++y)
        for (int x = 0; x < img_width; ++x)
            img_buf[y * img_bpl + x] = uint8_t(3 + x + y);
    kal_param_set_value_string(param("blur_style"), "Simple");
    kal_param_set_value_string(param("blur_when"), "No blur");
    kal_param_set_value_string(param("fade_speed"), "No fade");
    events();

    // A padded surface, and one larger than the picture.
    const struct {
        // The first surface has 16 padding bytes per row; the second has 6 columns and 4 rows more
        // than the 64x40 picture.
        int width, height, pitch;
    } cases[] = {{64, 40, 80}, {70, 44, 70}};
    for (const auto& c : cases) {
        // Filled with 0xAB, so bytes the copy leaves alone can be told from bytes it clears.
        std::vector<unsigned char> pixels(size_t(c.pitch) * c.height, 0xAB);
        KalVideo* video = kal_video_new_wrap_buffer(pixels.data(), 0, c.width, c.height,
                                                    KAL_VIDEO_DEPTH_8BIT, c.pitch);
        ASSERT_NE(video, nullptr);
        render_silence(video);
        kal_video_unref(video);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.pitch; ++x) {
                const unsigned char v = pixels[size_t(y) * c.pitch + x];
                // Padding is tested first because its columns lie beyond 64 as well: in the padded
                // surface columns 64 to 79 must keep 0xAB, while in the larger one columns 64 to
                // 69 must be cleared.
                if (x >= c.width)
                    ASSERT_EQ(v, 0xAB) << "padding touched at " << x << "," << y;
                else if (x >= 64 || y >= 40)
                    ASSERT_EQ(v, 0) << "outside the picture at " << x << "," << y;
                else
                    ASSERT_EQ(v, priv->image[y * priv->image_bpl + x]) << x << "," << y;
            }
    }
}

TEST_F(GlueTest, ASecondInstanceAfterCleanupStartsWithFreshBuffers)
{
    kal_event_queue_add_resize(queue(), 256, 128);
    events();
    act_quenzel_cleanup(plugin);
    // This pointer belonged to the instance just cleaned up; it is read again from the new handle
    // after init.
    priv = nullptr;
    // The module state stays; the new instance comes with a new host handle.
    actor = KN::Actor::load("quenzel");
    ASSERT_TRUE(actor);
    // Replacing actor lets go of the first handle, so plugin has to point into the new one before
    // init is called.
    plugin = &actor->get_plugin();
    ASSERT_EQ(act_quenzel_init(plugin), 1);
    priv = static_cast<QuenzelPrivate*>(kal_plugin_get_private(plugin));
    EXPECT_NE(img_buf, nullptr);
    EXPECT_EQ(priv->image, img_buf);
    // No resize is sent to the second instance. Init alone must leave buffers that can render at
    // the size set earlier.
    KalVideo* video = kal_video_new_with_buffer(256, 128, KAL_VIDEO_DEPTH_8BIT);
    render_silence(video);
    kal_video_unref(video);
}

} // namespace
} // namespace quenzel::test
