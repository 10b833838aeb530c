/*
 * Checks the plug-in where it meets the host: its descriptor, its size rule, its state after
 * loading, its handling of resizes and its copy to the video surface. The descriptor and size
 * tests call the module's functions directly, while the others use a fixture that loads and
 * realises the actor and keeps a pointer to its private record. Those tests queue events, deliver
 * them through the events hook, render, and compare the record or the pixels with what is
 * expected.
 */
#include "tundral.h"

#include <kaleon/kaleon.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

/* The module loaded through the host, realised, with a view of its private record. */
class LoadedTundral : public testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        actor = KN::Actor::load("tundral", &error);
        // Fatal assertions end the set-up here, so neither the actor nor the private record is
        // used after a failed load.
        ASSERT_TRUE(actor) << error;
        ASSERT_TRUE(actor->realize());
        plugin = &actor->get_plugin();
        priv = static_cast<TundralPrivate*>(kal_plugin_get_private(plugin));
        ASSERT_NE(priv, nullptr);
        queue = kal_event_queue_new();
    }
    void TearDown() override { kal_event_queue_free(queue); }

    // Calls the module's events hook directly with the fixture's queue, so queued events take
    // effect only when a test asks for it.
    int deliver() { return actor->get_info().events(plugin, queue); }

    std::size_t pixels() const
    {
        return static_cast<std::size_t>(priv->width) * static_cast<std::size_t>(priv->height);
    }

    // Looks at both buffers, since old pixels left in back_image would count as a picture too.
    bool image_is_black() const
    {
        for (std::size_t k = 0; k < pixels(); k++)
            if (priv->image[k] != 0 || priv->back_image[k] != 0)
                return false;
        return true;
    }

    /* A few frames of a loud tone so the picture is no longer black. */
    void draw_some_frames(int frames)
    {
        KN::Audio audio;
        audio.set_rate(44100);
        // At 44100 Hz, 1470 samples are one thirtieth of a second, and a step of 0.0627 radians
        // per sample gives a tone of about 440 Hz.
        std::vector<float> tone(1470);
        for (std::size_t i = 0; i < tone.size(); i++)
            tone[i] = 0.8f * std::sin(static_cast<float>(i) * 0.0627f);
        KN::VideoPtr video = KN::Video::create(priv->width, priv->height, KAL_VIDEO_DEPTH_8BIT);
        for (int f = 0; f < frames; f++) {
            // Fresh samples go in before each render, with the same tone on both channels.
            audio.push(tone.data(), tone.data(), tone.size());
            actor->get_info().actor->render(plugin, video.get(), &audio);
        }
    }

    KN::ActorPtr actor;
    KalPluginData* plugin = nullptr;
    TundralPrivate* priv = nullptr;
    KalEventQueue* queue = nullptr;
};

} // namespace

TEST(TundralDescriptor, IsOneStaticEightBitActorRecord)
{
    const KalPluginInfo* info = get_plugin_info();
    // Equal addresses from two calls show that the record is shared and not built anew each time.
    EXPECT_EQ(info, get_plugin_info());
    EXPECT_EQ(__kn_plugin_kaleon_api_version, 3005);
    EXPECT_EQ(info->kind, KAL_PLUGIN_KIND_ACTOR);
    EXPECT_STREQ(info->plugin_name, "tundral");
    EXPECT_STREQ(info->version, "0.5");
    EXPECT_STREQ(info->license, "GPLv2");
    EXPECT_EQ(info->reserved1, nullptr);
    EXPECT_EQ(info->reserved2, nullptr);
    EXPECT_EQ(info->init, &act_tundral_init);
    EXPECT_EQ(info->cleanup, &act_tundral_cleanup);
    EXPECT_EQ(info->events, &act_tundral_events);
    ASSERT_NE(info->actor, nullptr);
    EXPECT_EQ(info->actor->requisition, &act_tundral_requisition);
    EXPECT_EQ(info->actor->palette, &act_tundral_palette);
    EXPECT_EQ(info->actor->render, &act_tundral_render);
    EXPECT_EQ(info->actor->reserved, nullptr);
    EXPECT_EQ(info->actor->video_options.depth, KAL_VIDEO_DEPTH_8BIT);
    for (const auto& entry : info->actor->video_options.gl_attrs)
        EXPECT_EQ(entry.attribute, KAL_GL_ATTRIBUTE_NONE);
}

struct SizeCase {
    int width, height, want_width, want_height;
};

TEST(TundralRequisition, RoundsDownToMultipleOf4ThenRaisesTo32)
{
    // 641 by 403 rounds down to 640 by 400. 31 first drops to 28 and is then raised to 32, and
    // zero or negative sizes also end at 32.
    const SizeCase cases[] = {
        {35, 31, 32, 32}, {0, -5, 32, 32}, {36, 36, 36, 36}, {20, 40, 32, 40},
        {641, 403, 640, 400}, {1920, 1080, 1920, 1080}, {-2147483647, 33, 32, 32},
    };
    for (const auto& c : cases) {
        int w = c.width;
        int h = c.height;
        // The sizes are passed in and changed in place, and the null handle shows that the rule
        // needs no plug-in state.
        act_tundral_requisition(nullptr, &w, &h);
        EXPECT_EQ(w, c.want_width) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.want_height) << c.width << "x" << c.height;
    }
}

TEST_F(LoadedTundral, StartsAt32By32WithTheFirstSchemeInThePalette)
{
    EXPECT_EQ(priv->width, 32);
    EXPECT_EQ(priv->height, 32);
    EXPECT_EQ(priv->effect_interval, 500);
    EXPECT_EQ(priv->colour_interval, 100);
    EXPECT_TRUE(image_is_black());
    EXPECT_GE(priv->new_scheme, 0);
    EXPECT_LE(priv->new_scheme, 4);
    // Fatal, unlike the checks on new_scheme, because old_scheme is used below as an index into
    // the schemes.
    ASSERT_GE(priv->old_scheme, 0);
    ASSERT_LE(priv->old_scheme, 4);

    KalPalette* palette = actor->get_info().actor->palette(plugin);
    // The hook must hand out the record's own palette, not a copy.
    ASSERT_EQ(palette, priv->palette);
    const KalColor* colors = kal_palette_get_colors(palette);
    for (int i = 0; i < 256; i++) {
        const uint8_t* rgb = priv->schemes[priv->old_scheme][i];
        ASSERT_EQ(colors[i].r, rgb[0]) << i;
        ASSERT_EQ(colors[i].g, rgb[1]) << i;
        ASSERT_EQ(colors[i].b, rgb[2]) << i;
    }

    // The starting look may be any row of the table, so the test accepts whichever one matches
    // byte for byte.
    bool is_row = false;
    for (const auto& row : _tund_effects)
        is_row |= std::memcmp(&row, &priv->effect, sizeof row) == 0;
    EXPECT_TRUE(is_row);
}

TEST_F(LoadedTundral, EventsOtherThanResizeChangeNothing)
{
    draw_some_frames(5);
    // A byte copy of the whole record catches a change to any counter, size or pointer. The pixels
    // lie behind a pointer, so they are copied separately.
    std::vector<uint8_t> record(sizeof(TundralPrivate));
    std::memcpy(record.data(), priv, record.size());
    std::vector<uint8_t> image(priv->image, priv->image + pixels());

    for (int type : {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 42}) {
        KalEvent event{};
        event.type = type;
        // Every event carries a plausible new size, so a handler that acted on it without checking
        // the type would alter the record.
        event.event.resize = {640, 480};
        kal_event_queue_add(queue, &event);
    }
    EXPECT_EQ(deliver(), 1);
    // Ignored events must still be taken off the queue.
    EXPECT_EQ(kal_event_queue_count(queue), 0);
    EXPECT_EQ(0, std::memcmp(record.data(), priv, record.size()));
    EXPECT_EQ(0, std::memcmp(image.data(), priv->image, image.size()));
}

TEST_F(LoadedTundral, TwoResizesLeaveTheSecondSizeWithABlackPicture)
{
    draw_some_frames(5);
    // Saved after drawing, so that a reset during the resize would show up as a difference.
    const int colour_frames = priv->colour_frames;
    const int old_scheme = priv->old_scheme;
    // Both sizes hold 1440 pixels, so a pixel count could not tell them apart; width and height
    // are therefore checked one by one.
    kal_event_queue_add_resize(queue, 40, 36);
    kal_event_queue_add_resize(queue, 36, 40);
    EXPECT_EQ(deliver(), 1);

    EXPECT_EQ(priv->width, 36);
    EXPECT_EQ(priv->height, 40);
    EXPECT_TRUE(image_is_black());
    /* The look's field is built for the new size: its last entry too. */
    EXPECT_EQ(priv->built_field, priv->effect.vector_field);
    // The column is in the upper 16 bits of coord and the row in the lower 16, so 0x00230027 means
    // column 35, row 39, the last pixel of a 36 by 40 picture.
    const TundralFieldEntry& last = priv->vector_fields[pixels() - 1];
    EXPECT_LT(last.coord >> 16, 36u);
    EXPECT_LT(last.coord & 0xffff, 40u);
    EXPECT_GT(last.weight, 0u);
    /* Frame counters and schemes carry on across a resize. */
    EXPECT_EQ(priv->colour_frames, colour_frames);
    EXPECT_EQ(priv->old_scheme, old_scheme);
}

TEST_F(LoadedTundral, FirstFrameAfterAResizeStartsFromBlack)
{
    draw_some_frames(20);
    kal_event_queue_add_resize(queue, 36, 40);
    deliver();
    priv->effect = _tund_effects[28]; /* a flat line through the centre even on silence */

    // No samples are pushed, so whatever appears comes from the chosen effect alone.
    KN::Audio silence;
    KN::VideoPtr video = KN::Video::create(36, 40, KAL_VIDEO_DEPTH_8BIT);
    actor->get_info().actor->render(plugin, video.get(), &silence);
    const auto* out = static_cast<const uint8_t*>(video->get_pixels());
    int lit = 0;
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 36; x++) {
            // Rows are stepped by the surface's pitch, which may be larger than the 36 visible
            // pixels.
            const uint8_t p = out[y * video->get_pitch() + x];
            /* Only fresh drawing: nothing smeared from the picture before the resize. */
            ASSERT_TRUE(p == 0 || p == 255) << x << "," << y << " = " << int(p);
            lit += p == 255;
        }
    // An entirely black frame would pass the loop above, so some drawn pixels are required as
    // well.
    EXPECT_GT(lit, 0);
}

TEST_F(LoadedTundral, RenderKeepsToASurfaceSmallerThanTheLastResize)
{
    kal_event_queue_add_resize(queue, 640, 400);
    deliver();
    priv->effect = _tund_effects[28]; /* a flat line through the centre even on silence */

    /* Wider rows than the surface; the backing store is as large as the picture so that a copy
     * at the picture's size shows as changed guard bytes rather than a crash. */
    const int width = 64, height = 48, pitch = 70;
    // The guard value 0xee marks each byte that the render must leave alone.
    std::vector<uint8_t> store(640 * 400, 0xee);
    KN::VideoPtr video = KN::Video::wrap(store.data(), false, width, height, KAL_VIDEO_DEPTH_8BIT, pitch);
    KN::Audio silence;
    actor->get_info().actor->render(plugin, video.get(), &silence);

    for (std::size_t k = 0; k < store.size(); k++) {
        // With a pitch of 70, byte 133 is column 63 of row 1 and holds a pixel, while byte 135 is
        // column 65 and must still be a guard byte.
        const int x = static_cast<int>(k % pitch), y = static_cast<int>(k / pitch);
        // The surface shows the top left corner of the picture, unscaled. The source steps 640
        // bytes per row and the surface 70, so mixing up the two would shift every row after the
        // first.
        const uint8_t want = x < width && y < height ? priv->image[y * 640 + x] : 0xee;
        ASSERT_EQ(store[k], want) << x << "," << y;
    }
}
