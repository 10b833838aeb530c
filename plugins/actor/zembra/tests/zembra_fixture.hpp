// A Zembra instance loaded through the host, and an 8-bit surface of the test's own: tests
// drive the real callbacks and then look into the private record.
#ifndef ZEMBRA_TESTS_ZEMBRA_FIXTURE_HPP
#define ZEMBRA_TESTS_ZEMBRA_FIXTURE_HPP

#include "zembra.h"

#include <kaleon/kaleon.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace zembra::test {

class ZembraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        actor = KN::Actor::load("zembra", &error);
        ASSERT_TRUE(actor) << error;
        ASSERT_TRUE(actor->realize());
        priv = static_cast<ZembraPrivate*>(kal_plugin_get_private(plugin()));
        ASSERT_NE(priv, nullptr);
    }

    KalPluginData* plugin() const { return &actor->get_plugin(); }
    KalEventQueue* queue() const { return actor->get_event_queue(); }
    void deliver_events() { ASSERT_EQ(act_zembra_events(plugin(), queue()), 1); }

    // A resize event, and a fresh zero-filled surface of that size.
    void resize(int width, int height)
    {
        kal_event_queue_add_resize(queue(), width, height);
        deliver_events();
        video = KN::Video::create(width, height, KAL_VIDEO_DEPTH_8BIT);
    }

    // Sets the parameter as a user would and delivers its event, even when the value is the
    // one it already held (which queues nothing by itself).
    void set(const char* name, const char* value)
    {
        KalParam* param = kal_param_list_get(actor->get_params(), name);
        ASSERT_NE(param, nullptr) << name;
        ASSERT_EQ(kal_param_set_from_string(param, value), KAL_OK) << name << "=" << value;
        kal_event_queue_add_param(queue(), param);
        deliver_events();
    }

    void set_modes(bool effect_3d, bool option, bool lines, bool spectrum)
    {
        set("3d_effect", effect_3d ? "1" : "0");
        set("3d_effect_option", option ? "1" : "0");
        set("lines", lines ? "1" : "0");
        set("spectrum", spectrum ? "1" : "0");
    }

    // Pins the clock so the next frame draws at clock t.
    void hold_clock(int t)
    {
        priv->clock = t;
        priv->previous_clock = t - 1;
    }

    // One frame from the record's pcm and spectrum as they stand, without reading audio.
    void draw()
    {
        _zembra_set_video(priv, video.get());
        _zembra_run(priv);
    }

    uint8_t at(int x, int y) const
    {
        const auto* pixels = static_cast<const uint8_t*>(video->get_pixels());
        return pixels[size_t(y) * size_t(video->get_pitch()) + size_t(x)];
    }

    std::vector<uint8_t> frame() const
    {
        std::vector<uint8_t> out;
        for (int y = 0; y < video->get_height(); ++y)
            for (int x = 0; x < video->get_width(); ++x)
                out.push_back(at(x, y));
        return out;
    }

    void fill_pcm(float value) { std::fill(std::begin(priv->pcm), std::end(priv->pcm), value); }
    void fill_spectrum(float value)
    {
        std::fill(std::begin(priv->spectrum), std::end(priv->spectrum), value);
    }

    // The plasma alone at clock t, worked out from the record's table and the four speeds.
    std::vector<uint8_t> plasma_at(int t) const
    {
        const double speeds[4] = {0.024, 0.012967255340835353, -0.009987524077131419,
                                  -0.02375981991841069};
        const int w = priv->width, h = priv->height, tw = priv->table_width;
        const int x1 = int((std::sin(speeds[0] * t) + 1) / 2 * w);
        const int y1 = int((std::sin(speeds[1] * t) + 1) / 2 * h);
        const int x2 = int((std::cos(speeds[2] * t) + 1) / 2 * w);
        const int y2 = int((std::cos(speeds[3] * t) + 1) / 2 * h);
        const uint8_t* table = priv->plasma_effect ? priv->table2 : priv->table1;
        std::vector<uint8_t> out;
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j)
                out.push_back(uint8_t((table[(y1 + i) * tw + x1 + j] +
                                       table[(y2 + i) * tw + x2 + j]) % 256));
        return out;
    }

    KN::ActorPtr actor;
    ZembraPrivate* priv = nullptr;
    KN::VideoPtr video;
};

} // namespace zembra::test

#endif // ZEMBRA_TESTS_ZEMBRA_FIXTURE_HPP
