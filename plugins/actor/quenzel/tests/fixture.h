// A small fixture for calling Quenzel's modules directly: start settings, a palette, working
// buffers of a chosen size, and the host's media clock so that the per-frame time budget
// never depends on the machine's speed. Module state carries over between tests, as it does
// in the plug-in; each test sets what it relies on.
#pragma once

#include "actor_quenzel.h"
#include "config.h"
#include "img.h"

#include <kaleon/kaleon.h>
#include <kaleon/kaleon.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace quenzel::test {

inline void set_string(char*& field, const char* value)
{
    kal_mem_free(field);
    field = kal_strdup(value);
}

class ModuleTest : public ::testing::Test {
protected:
    QuenzelPrivate priv{};

    void SetUp() override
    {
        kal_time_set_mode(KAL_TIME_MEDIA);
        kal_time_set_media_usecs(0);
        kal_set_seed(1234);
        config_default(&config);
        priv.palette = kal_palette_new(256);
    }

    void TearDown() override
    {
        img_cleanup();
        config_release(&config);
        kal_palette_free(priv.palette);
        kal_time_set_mode(KAL_TIME_LIVE);
    }

    void resize(int width, int height, const char* cpu_speed = "Fast CPU")
    {
        set_string(config.cpu_speed, cpu_speed);
        img_resize(&priv, width, height);
    }

    unsigned char& at(int x, int y) { return img_buf[long(y) * img_bpl + x]; }

    std::vector<unsigned char> working_image() const
    {
        return std::vector<unsigned char>(img_buf, img_buf + long(img_width) * img_height);
    }

    // The palette entry i as 0xRRGGBB.
    uint32_t palette_rgb(int i)
    {
        const KalColor& c = kal_palette_get_colors(priv.palette)[i];
        return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    }
};

// A host plug-in handle borrowed from a loaded (not realized) Quenzel, driven by this
// executable's own copy of the callbacks, so the module state seen is the one they change.
class PluginTest : public ::testing::Test {
protected:
    KN::ActorPtr actor;
    KalPluginData* plugin = nullptr;
    QuenzelPrivate* priv = nullptr;

    void SetUp() override
    {
        kal_time_set_mode(KAL_TIME_MEDIA);
        kal_time_set_media_usecs(0);
        std::string error;
        actor = KN::Actor::load("quenzel", &error);
        ASSERT_TRUE(actor) << error;
        plugin = &actor->get_plugin();
        ASSERT_EQ(act_quenzel_init(plugin), 1);
        priv = static_cast<QuenzelPrivate*>(kal_plugin_get_private(plugin));
    }

    void TearDown() override
    {
        if (priv)
            act_quenzel_cleanup(plugin);
        actor.reset();
        kal_log_set_handler(nullptr, nullptr);
        kal_time_set_mode(KAL_TIME_LIVE);
    }

    KalParam* param(const char* name)
    {
        return kal_param_list_get(kal_plugin_get_params(plugin), name);
    }

    // The parameter's value as the host shows it.
    std::string shown(const char* name)
    {
        char text[256] = "";
        kal_param_value_to_string(param(name), text, sizeof text);
        return text;
    }

    KalEventQueue* queue() { return actor->get_event_queue(); }

    void events() { EXPECT_EQ(act_quenzel_events(plugin, queue()), 1); }

    void render_silence(KalVideo* video)
    {
        KN::Audio audio;
        act_quenzel_render(plugin, video, &audio);
    }
};

} // namespace quenzel::test
