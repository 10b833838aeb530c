// Settings through the host's parameters: what each one accepts, refusals the host is told
// of, and configuration strings applied as presets.
#include "bitmap.h"
#include "config.h"
#include "fixture.h"
#include "img.h"
#include "paste.h"

#include <map>
#include <string>
#include <vector>

namespace quenzel::test {
namespace {

// Drives the plug-in's settings through the host's parameters and compares two views of them: the
// config record and the value the host shows. A test queues values with set or deliver, runs
// events() to hand the batch to the plug-in, then checks both sides; before that call the record
// still holds the old value. The plug-in also writes to its parameters itself, sending back
// refused values and mirroring the look as a configuration string, and that write comes back as an
// event in a later batch. Several tests therefore depend on how many batches have run.
class ConfigTest : public PluginTest {
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        // Short configuration strings fall back on the last preset set, so the tests count on
        // starting with none remembered.
        paste_reset();
        // The host's defaults, delivered as a front end does once an actor has started.
        kal_param_list_queue_all(kal_plugin_get_params(plugin));
        // The first call delivers the defaults. Handling them makes the plug-in mirror its
        // configuration string, and the second call takes that echo off the queue, so a test
        // begins with nothing waiting.
        events();
        events();
    }

    void set(const char* name, const char* text)
    {
        // The text passes the host's own check here, and a refusal ends this helper but not the
        // calling test. The config record follows at the next events().
        ASSERT_EQ(kal_param_set_from_string(param(name), text), KAL_OK) << name << " " << text;
    }

    // Hands the plug-in a parameter event for name = text from a parameter without the host's
    // choices, kept in the list of a second, never started instance; returns that parameter.
    KalParam* deliver(const char* name, const char* text)
    {
        // Loaded on the first delivery and reused afterwards. As a member it lasts as long as the
        // fixture, so its list is still there when the caller reads the returned parameter.
        if (!side)
            side = KN::Actor::load("quenzel");
        KalParamList* list = side->get_params();
        KalParam* loose = kal_param_list_get(list, name);
        // A repeated name finds the parameter added earlier, so the list holds one entry per name.
        // It is declared with no choices, which is what lets a value such as "Mellow" through.
        if (!loose) {
            loose = kal_param_new(name, "", KAL_PARAM_TYPE_STRING, "", nullptr);
            kal_param_list_add(list, loose);
        }
        kal_param_set_value_string(loose, text);
        // The parameter sits in the other instance's list, so its event is put into the tested
        // plug-in's queue by hand.
        kal_event_queue_add_param(queue(), loose);
        events();
        return loose;
    }

    KN::ActorPtr side;
};

// Maps a parameter name to the record's string member, so that table-driven tests can read the
// setting as config.*field. An unknown name makes at() throw, which fails the test instead of
// reading a wrong field. Numeric settings such as color have another type and cannot be listed
// here.
char* QuenzelConfig::*text_field(const std::string& name)
{
    static const std::map<std::string, char* QuenzelConfig::*> fields = {
        {"color_style", &QuenzelConfig::color_style},
        {"signal_color", &QuenzelConfig::signal_color},
        {"background", &QuenzelConfig::background},
        {"blur_style", &QuenzelConfig::blur_style},
        {"transition_speed", &QuenzelConfig::transition_speed},
        {"blur_when", &QuenzelConfig::blur_when},
        {"blur_stencil", &QuenzelConfig::blur_stencil},
        {"fade_speed", &QuenzelConfig::fade_speed},
        {"signal_style", &QuenzelConfig::signal_style},
        {"plot_style", &QuenzelConfig::plot_style},
        {"flash_style", &QuenzelConfig::flash_style},
        {"overall_effect", &QuenzelConfig::overall_effect},
        {"floaters", &QuenzelConfig::floaters},
        {"cpu_speed", &QuenzelConfig::cpu_speed},
        {"show_info", &QuenzelConfig::show_info},
    };
    return fields.at(name);
}

// Tries good and bad texts for the choice settings. A refused text must leave both the record and
// the host at the value before it: "Flames" comes after "Random" was accepted, so "Random" has to
// remain.
TEST_F(ConfigTest, TheHostTakesExactlyEachSettingsChoices)
{
    const struct {
        const char* name;
        const char* value;
        bool accepted;
    } cases[] = {
        {"color_style", "Flame", true},           {"color_style", "Random", true},
        {"color_style", "Flames", false},         {"color_style", "", false},
        {"signal_color", "Cycling signal", true}, {"signal_color", "Whiter", false},
        {"background", "Shift bkgnd", true},      {"background", "Sunset", false},
        {"blur_style", "Random quiet", true},     {"blur_style", "Spinning", false},
        {"transition_speed", "Slow switch", true}, {"transition_speed", "Slow", false},
        {"blur_when", "Random blur", true},       {"blur_when", "Melting", false},
        {"blur_stencil", "Vilko stencil", true},  {"blur_stencil", "Tux flash", true},
        {"blur_stencil", "Full flash", false},    {"fade_speed", "Mellow", false},
        {"signal_style", "High/Low plot", true},  {"signal_style", "high/low plot", false},
        {"plot_style", "Edges", true},            {"plot_style", "Circles", false},
        {"flash_style", "Random flash", true},    {"flash_style", "Vilko flash", true},
        {"flash_style", "Vilko stencil", false},  {"overall_effect", "Ripple effect", true},
        {"overall_effect", "Ripple", false},      {"floaters", "Dots", true},
        {"floaters", "Dot", false},               {"cpu_speed", "Medium CPU", true},
        {"cpu_speed", "Medium", false},           {"show_info", "Timed show info", true},
        {"show_info", "Timed", false},
    };
    std::vector<std::string> messages;
    // The lambda captures nothing, which lets it convert to the plain function pointer the host
    // takes; the list reaches it through the user argument.
    kal_log_set_handler(
        [](int, const char*, int, const char*, const char* message, void* user) {
            static_cast<std::vector<std::string>*>(user)->push_back(message);
        },
        &messages);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = '" + c.value + "'");
        char* QuenzelConfig::*field = text_field(c.name);
        // Copied into a string, because the field may point to other text once the batch has run.
        const std::string before = config.*field;
        EXPECT_EQ(kal_param_set_from_string(param(c.name), c.value),
                  c.accepted ? KAL_OK : KAL_ERROR_INVALID);
        events();
        const std::string want = c.accepted ? c.value : before;
        EXPECT_EQ(config.*field, want);
        EXPECT_EQ(shown(c.name), want);
    }
    // The host turns bad texts away before the plug-in sees them, so the plug-in has nothing to
    // log. The streamed front() is evaluated only when the check fails, that is, when the list has
    // an entry.
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// A value that reaches the plug-in without passing the host's choices (another host, or a
// parameter declared elsewhere) is still checked by the plug-in's own rules.
TEST_F(ConfigTest, ValuesThatBypassTheHostAreCheckedAndSentBack)
{
    // The plug-in's rules are wider than the host's choices for some settings: "Whiter" and
    // "Mellow", refused by the host in the test above, are accepted here.
    const struct {
        const char* name;
        const char* value;
        bool accepted;
    } cases[] = {
        {"signal_color", "Whiter", true},  {"signal_color", "Bright", false},
        {"fade_speed", "Mellow", true},    {"color_style", "Flames", false},
        {"blur_stencil", "anything", true}, {"flash_style", "Tux", false},
    };
    std::vector<std::string> messages;
    kal_log_set_handler(
        [](int, const char*, int, const char*, const char* message, void* user) {
            static_cast<std::vector<std::string>*>(user)->push_back(message);
        },
        &messages);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = '" + c.value + "'");
        char* QuenzelConfig::*field = text_field(c.name);
        const std::string before = config.*field;
        // Emptied for each case, so the count below covers this delivery alone.
        messages.clear();
        KalParam* loose = deliver(c.name, c.value);
        const std::string want = c.accepted ? c.value : before;
        EXPECT_EQ(config.*field, want);
        // A refused value is overwritten in the sender's own parameter. "Bright" arrives after
        // "Whiter" was accepted, so the parameter reads "Whiter" again and the message says that
        // it stays 'Whiter'.
        EXPECT_STREQ(kal_param_get_value_string(loose), want.c_str());
        if (c.accepted) {
            EXPECT_TRUE(messages.empty());
        } else {
            // Stops the test on a wrong count, since the next check reads the first entry.
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], std::string(c.name) + " '" + c.value +
                                       "' is not one of its choices; it stays '" + before + "'");
        }
    }
}

TEST_F(ConfigTest, EveryFlashNameIsAFlashStyle)
{
    // The names run from index 0 up to the first null. A flash added to the bitmaps but not to the
    // parameter's choices fails in set.
    for (int i = 0; const char* name = bitmap_flash_name(i); ++i) {
        set("flash_style", name);
        events();
        EXPECT_STREQ(config.flash_style, name);
    }
}

// Renders one silent frame per fade speed from the same flat picture and compares how dark one
// pixel becomes. "Mellow" has to go through deliver because the host refuses it.
TEST_F(ConfigTest, AFadeSpeedBeginningWithMFadesAsMediumFade)
{
    kal_event_queue_add_resize(queue(), 64, 48);
    set("blur_style", "Simple");
    set("blur_when", "No blur");
    set("signal_style", "Oscilloscope");
    // The resize is handled before the picture is filled, since it can replace the image buffer.
    events();
    KalVideo* video = kal_video_new_with_buffer(64, 48, KAL_VIDEO_DEPTH_8BIT);
    std::map<std::string, int> faded;
    for (const char* fade : {"Medium fade", "Mellow", "Slow fade", "No fade"}) {
        deliver("fade_speed", fade);
        // Back to 100 for each speed, so the results differ by one frame's fade and do not add up.
        std::memset(img_buf, 100, size_t(img_width) * img_height);
        render_silence(video);
        faded[fade] = img_buf[img_bpl * 10 + 10];
    }
    kal_video_unref(video);
    EXPECT_EQ(faded["Mellow"], faded["Medium fade"]);
    // A lower value means a stronger fade, so medium must end below slow, and slow below none.
    EXPECT_LT(faded["Medium fade"], faded["Slow fade"]);
    EXPECT_LT(faded["Slow fade"], faded["No fade"]);
}

TEST_F(ConfigTest, AConfigurationStringSetsEveryParameterItCarries)
{
    set("config_string", "[A look]16711680ClFCYYW/SpiFMTY/OANFuBR");
    events();
    // The string is read from left to right after the label. 16711680 is 0xFF0000, then Cl gives
    // Cloud, F Fast fade, C Cycling signal, Y and Y the two switches and W White bkgnd. The
    // slashes open the next groups: Spi, F, M, T, Y and then O, A, N, Fu, B, R.
    const std::map<std::string, std::string> want = {
        {"color", "#ff0000"},          {"color_style", "Cloud"},
        {"fade_speed", "Fast fade"},   {"signal_color", "Cycling signal"},
        {"contour_lines", "true"},     {"hue_on_beats", "true"},
        {"background", "White bkgnd"}, {"blur_style", "Spin"},
        {"transition_speed", "Fast switch"}, {"blur_when", "Melt"},
        {"blur_stencil", "Tux stencil"}, {"slow_motion", "true"},
        {"signal_style", "Oscilloscope"}, {"plot_style", "Airbrush"},
        {"thick_on_beats", "false"},   {"flash_style", "Full flash"},
        {"overall_effect", "Bump effect"}, {"floaters", "Retro floaters"},
    };
    for (const auto& [name, value] : want)
        EXPECT_EQ(shown(name.c_str()), value) << name;
    // The settings follow within the same batch.
    EXPECT_EQ(config.color, 0xFF0000u);
    EXPECT_STREQ(config.blur_stencil, "Tux stencil");
    EXPECT_EQ(config.slow_motion, 1);
    // The host now shows the string of the look in force, without the label.
    EXPECT_EQ(shown("config_string"), paste_genstring());
    EXPECT_EQ(shown("config_string").find('['), std::string::npos);

    // Its echo changes nothing.
    events();
    for (const auto& [name, value] : want)
        EXPECT_EQ(shown(name.c_str()), value) << name;
}

TEST_F(ConfigTest, ALabelAndAColourAloneBringBackThePreviousPreset)
{
    set("flash_style", "Tux flash");
    set("plot_style", "Radar");
    // Applied first, so that the host shows values other than the start preset's when the short
    // string arrives.
    events();
    set("config_string", "[Just red]16711680");
    events();
    EXPECT_EQ(shown("color"), "#ff0000");
    // Every other setting takes the preset's start value where the host shows another.
    EXPECT_EQ(shown("flash_style"), "No flash");
    EXPECT_EQ(shown("plot_style"), "Line");
    EXPECT_STREQ(config.flash_style, "No flash");

    set("config_string", "65280R");
    events();
    // 65280 is 0x00FF00, and the R after it selects Rainbow.
    EXPECT_EQ(shown("color"), "#00ff00");
    EXPECT_EQ(shown("color_style"), "Rainbow");
}

// A preset is remembered for later short strings, while the plug-in's own mirrored string must not
// be. If the echo were taken for a preset, the remembered look would become the one with "Full
// flash", and the bare colour at the end would bring that back instead of "Tux flash".
TEST_F(ConfigTest, TheMirroredStringArrivingInABatchOfItsOwnIsNotReadAsAPreset)
{
    set("config_string", "[Tux look]16711680RMNNNB/RaMFNN/SLYTNN");
    events();
    EXPECT_EQ(shown("flash_style"), "Tux flash");
    events(); // the mirrored string's echo, alone in its batch
    set("flash_style", "Full flash");
    events();
    events(); // and again after the change
    // Only the flash code differs from the preset, Fu in place of T, and the label is gone.
    EXPECT_EQ(shown("config_string"), "16711680RMNNNB/RaMFNN/SLYFuNN");

    // A short string brings back the last preset set, not the look the plug-in last mirrored.
    set("config_string", "65280");
    events();
    EXPECT_EQ(shown("color"), "#00ff00");
    EXPECT_EQ(shown("flash_style"), "Tux flash");
    EXPECT_STREQ(config.flash_style, "Tux flash");
}

TEST_F(ConfigTest, TextWithoutAColourChangesNothingAndSaysSo)
{
    std::vector<std::string> messages;
    kal_log_set_handler(
        [](int, const char*, int, const char*, const char* message, void* user) {
            static_cast<std::vector<std::string>*>(user)->push_back(message);
        },
        &messages);
    set("flash_style", "Tux flash");
    // A flash other than the start preset's "No flash", so a preset applied by mistake would show.
    events();
    const struct {
        const char* text;
        const char* message; // null: nothing to say
    } cases[] = {
        {"Zz", "Config string 'Zz' does not begin with a colour number; nothing applied"},
        {"[unclosed 255R", "Config string '[unclosed 255R' does not begin with a colour number; "
                           "nothing applied"},
        {"", nullptr},
        {"  ", nullptr},
    };
    for (const auto& c : cases) {
        messages.clear();
        set("config_string", c.text);
        events();
        EXPECT_EQ(shown("flash_style"), "Tux flash") << "'" << c.text << "'";
        EXPECT_STREQ(config.flash_style, "Tux flash");
        ASSERT_EQ(messages.size(), c.message ? 1u : 0u) << "'" << c.text << "'";
        if (c.message) {
            EXPECT_EQ(messages[0], c.message);
        }
    }

    // A string read in part says where it stopped.
    messages.clear();
    set("config_string", "255ZzSFYYW/SpiFMTY/OANFuBR");
    events();
    ASSERT_EQ(messages.size(), 1u);
    // Reading stops at Zz. The quoted part holds 16 characters, so it runs on over the first slash
    // and ends before OANFuBR.
    EXPECT_EQ(messages[0], "Config string '255ZzSFYYW/SpiFMTY/OANFuBR': cannot read "
                           "'ZzSFYYW/SpiFMTY/'; the rest of that group is left as it was");
    // The groups after the unreadable one still apply: Spi replaces the default "Random".
    EXPECT_EQ(shown("blur_style"), "Spin");
}

TEST_F(ConfigTest, TheHostShowsTheConfigurationStringInForce)
{
    // 65535 is 0x00FFFF, the default cyan.
    EXPECT_EQ(shown("config_string"), "65535RMNNNB/RaMFNN/SLYNNN");
    set("flash_style", "Tux flash");
    events();
    EXPECT_EQ(shown("config_string"), "65535RMNNNB/RaMFNN/SLYTNN");

    // A change made while the mirrored string's event still waits is not undone by it.
    set("blur_style", "Spin");
    // This batch holds the echo, with Ra for the blur style, and after it the new "Spin". Applying
    // the echo as a preset would put "Random" back.
    events();
    EXPECT_STREQ(config.blur_style, "Spin");
    EXPECT_EQ(shown("blur_style"), "Spin");
    EXPECT_EQ(shown("config_string"), "65535RMNNNB/SpiMFNN/SLYTNN");
}

TEST_F(ConfigTest, AStringCopiedFromTheHostReproducesTheLook)
{
    set("color", "#123456");
    set("color_style", "Color stripes");
    set("blur_when", "Random blur");
    set("blur_stencil", "Maybe stencil");
    set("flash_style", "Random flash");
    set("overall_effect", "Anti-fade effect");
    events();
    const std::string copied = shown("config_string");

    set("color", "#000000");
    set("color_style", "Rainbow");
    set("blur_when", "Full blur");
    set("blur_stencil", "No stencil");
    set("flash_style", "No flash");
    set("overall_effect", "Normal effect");
    events();
    // Without a look that really changed, the checks after the string is set would pass even if it
    // did nothing.
    ASSERT_NE(shown("config_string"), copied);

    set("config_string", copied.c_str());
    events();
    // The string carries the colour in decimal: 0x123456 is written as 1193046.
    EXPECT_EQ(shown("color"), "#123456");
    EXPECT_EQ(shown("color_style"), "Color stripes");
    // Random choices come back as the choice itself, not as the blur or flash picked at the time
    // of copying.
    EXPECT_EQ(shown("blur_when"), "Random blur");
    EXPECT_EQ(shown("blur_stencil"), "Maybe stencil");
    EXPECT_EQ(shown("flash_style"), "Random flash");
    EXPECT_EQ(shown("overall_effect"), "Anti-fade effect");
    EXPECT_EQ(shown("config_string"), copied);
}

// The way a front end starts an actor: the defaults are queued once it has started and the
// user's values are set before the first frame. The string the plug-in mirrored at start must
// not put the user's values back.
TEST(ConfigThroughHost, ValuesSetBeforeTheFirstFrameSurvive)
{
    kal_time_set_mode(KAL_TIME_MEDIA);
    KN::ActorPtr actor = KN::Actor::load("quenzel");
    ASSERT_TRUE(actor);
    ASSERT_TRUE(actor->realize());
    actor->set_video(KN::Video::create(128, 96, KAL_VIDEO_DEPTH_8BIT));
    ASSERT_TRUE(actor->video_negotiate(KAL_VIDEO_DEPTH_8BIT, false, false));
    KalParamList* params = actor->get_params();
    // Queued ahead of the user's values, so those come later in the same queue and win over the
    // defaults.
    kal_param_list_queue_all(params);
    ASSERT_EQ(kal_param_set_from_string(kal_param_list_get(params, "flash_style"), "Tux flash"),
              KAL_OK);
    ASSERT_EQ(kal_param_set_from_string(kal_param_list_get(params, "blur_stencil"),
                                        "Random stencil"),
              KAL_OK);
    KN::Audio audio;
    // The first frame handles the queued batch; the further ones give echoes of the mirrored
    // string time to arrive and do their harm, if they could.
    for (int frame = 0; frame < 3; ++frame)
        actor->run(audio);
    EXPECT_STREQ(kal_param_get_value_string(kal_param_list_get(params, "flash_style")),
                 "Tux flash");
    // The mirrored string has followed both values: Ra stands for the stencil and T for the flash,
    // where the default string has N.
    EXPECT_STREQ(kal_param_get_value_string(kal_param_list_get(params, "config_string")),
                 "65535RMNNNB/RaMFRaN/SLYTNN");
    kal_time_set_mode(KAL_TIME_LIVE);
}

} // namespace
} // namespace quenzel::test
