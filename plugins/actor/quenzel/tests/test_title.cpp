// The song-title overlay, driven through the host callbacks by new-song events as a front end
// sends them, on the host's media clock.
#include "blur.h"
#include "fixture.h"
#include "img.h"
#include "quenzel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quenzel::test {
namespace {

TEST(Timestamp, IsMinutesAndSecondsWithoutLeadingZeros)
{
    const struct {
        long ms;
        const char* text;
    } cases[] = {{0, "0:0"},         {59999, "0:59"},       {60000, "1:0"},
                 {185000, "3:5"},    {62 * 60000 + 3000, "62:3"},
                 {999, "0:0"},       {100L * 3600000, "6000:0"}};
    for (const auto& c : cases) {
        char text[32];
        convert_ms_to_timestamp(text, sizeof text, c.ms);
        EXPECT_STREQ(text, c.text) << c.ms;
    }
}

struct Song {
    int type;
    const char* simple_name;
    const char* song;
    const char* artist;
    long length, elapsed;
};

class TitleTest : public PluginTest {
protected:
    KalVideo* video = nullptr;

    void SetUp() override
    {
        PluginTest::SetUp();
        kal_event_queue_add_resize(queue(), 160, 100);
        set("show_info", "Always show info");
        set("show_timestamp", "false");
        set("info_timeout", "4");
        events();
        video = kal_video_new_with_buffer(160, 100, KAL_VIDEO_DEPTH_8BIT);
    }

    void TearDown() override
    {
        kal_video_unref(video);
        PluginTest::TearDown();
    }

    void set(const char* name, const char* text)
    {
        ASSERT_EQ(kal_param_set_from_string(param(name), text), KAL_OK) << name;
    }

    void at_seconds(double t) { kal_time_set_media_usecs(int64_t(t * 1e6)); }

    void new_song(const Song& s)
    {
        KalSongInfo* info = kal_songinfo_new(s.type);
        if (s.simple_name)
            kal_songinfo_set_simple_name(info, s.simple_name);
        if (s.song)
            kal_songinfo_set_song(info, s.song);
        if (s.artist)
            kal_songinfo_set_artist(info, s.artist);
        kal_songinfo_set_length(info, s.length);
        kal_songinfo_set_elapsed(info, s.elapsed);
        kal_event_queue_add_newsong(queue(), info);
        kal_songinfo_free(info);
    }

    // One frame of silence: the picture stays black, so every lit pixel is text.
    long frame()
    {
        events();
        render_silence(video);
        const auto* p = static_cast<const unsigned char*>(kal_video_get_pixels(video));
        return std::count_if(p, p + kal_video_get_size(video), [](unsigned char v) { return v; });
    }
};

TEST_F(TitleTest, TheTextFollowsTheSongInformation)
{
    const struct {
        Song song;
        bool timestamp;
        const char* text;
    } cases[] = {
        {{KAL_SONGINFO_TYPE_SIMPLE, "demo", nullptr, nullptr, 185000, 62000}, true,
         "{1:2/3:5} demo"},
        {{KAL_SONGINFO_TYPE_SIMPLE, "demo", nullptr, nullptr, 185000, 0}, false, "demo"},
        // A stream has no length: only the time so far, in normal size.
        {{KAL_SONGINFO_TYPE_ADVANCED, nullptr, "Caves", nullptr, -1, 0}, true, "(0:0) Caves"},
        {{KAL_SONGINFO_TYPE_ADVANCED, nullptr, "Caves", "(null)", 185000, 0}, true,
         "{0:0/3:5} Caves"},
        {{KAL_SONGINFO_TYPE_ADVANCED, nullptr, "Caves", "Someone", -1, 5000}, true,
         "(0:5) Caves by Someone"},
        {{KAL_SONGINFO_TYPE_ADVANCED, nullptr, "Caves", "Someone", 185000, 0}, true,
         "{0:0/3:5} Caves by Someone"},
        {{KAL_SONGINFO_TYPE_ADVANCED, nullptr, "Caves", "Someone", 185000, 0}, false,
         "Caves by Someone"},
        {{KAL_SONGINFO_TYPE_ADVANCED, nullptr, "Caves", nullptr, 185000, 0}, false, "Caves"},
        {{KAL_SONGINFO_TYPE_ADVANCED, nullptr, nullptr, "Someone", 185000, 0}, false,
         "Someone"},
        // A new song with neither shows nothing rather than the last song's title.
        {{KAL_SONGINFO_TYPE_ADVANCED, nullptr, "(null)", nullptr, 185000, 0}, false, ""},
    };
    for (const auto& c : cases) {
        set("show_timestamp", c.timestamp ? "true" : "false");
        new_song(c.song);
        frame();
        EXPECT_STREQ(buf, c.text);
    }
}

TEST_F(TitleTest, TheTitleIsDrawnOnACopyNeverOnTheWorkingImage)
{
    new_song({KAL_SONGINFO_TYPE_ADVANCED, nullptr, "Caves", "Someone", 185000, 0});
    EXPECT_GT(frame(), 200);
    EXPECT_EQ(priv->image, img_tmp);
    EXPECT_TRUE(std::all_of(img_buf, img_buf + long(img_width) * img_height,
                            [](unsigned char v) { return v == 0; }));

    set("show_info", "Never show info");
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(priv->image, img_buf);
}

TEST_F(TitleTest, ATimedTitleShowsForTheFirstInfoTimeoutSeconds)
{
    set("show_info", "Timed show info");
    at_seconds(0.5);
    new_song({KAL_SONGINFO_TYPE_SIMPLE, "demo", nullptr, nullptr, 185000, 0});
    for (double t = 0.5; t < 8; t += 0.25) {
        at_seconds(t);
        const bool due = t < 5.0; // whole seconds 0 to 4 after it was noticed
        EXPECT_EQ(frame() > 0, due) << "at " << t << " s";
    }
    // A new song shows again.
    at_seconds(8.2);
    new_song({KAL_SONGINFO_TYPE_SIMPLE, "next", nullptr, nullptr, 185000, 0});
    EXPECT_GT(frame(), 0);
    EXPECT_STREQ(buf, "next");
}

TEST_F(TitleTest, WhileNeverShownTheTitleIsStillKeptUpToDateOnceASecond)
{
    set("show_info", "Never show info");
    set("show_timestamp", "true");
    new_song({KAL_SONGINFO_TYPE_ADVANCED, nullptr, "Caves", "Someone", 185000, 0});
    int updates = 0;
    for (int n = 0; n < 90; ++n) {
        at_seconds(n / 30.0);
        EXPECT_EQ(frame(), 0);
        // The overlay runs after the beat detector, which takes the request next frame.
        updates += beatquiet;
    }
    // Only the new song starts a quiet spell; the position's ordinary advance does not.
    EXPECT_EQ(updates, 1);
    EXPECT_STREQ(buf, "{0:2/3:5} Caves by Someone");
    EXPECT_EQ(quenzelinfo, 1) << "still pending for when the title is shown";
}

TEST_F(TitleTest, ThePositionRunsOnByTheHostClockUpToTheLength)
{
    set("show_timestamp", "true");
    at_seconds(10);
    new_song({KAL_SONGINFO_TYPE_SIMPLE, "demo", nullptr, nullptr, 2500, 0});
    const struct {
        double t;
        const char* text;
    } steps[] = {{10.0, "{0:0/0:2} demo"}, {10.5, "{0:0/0:2} demo"}, {11.0, "{0:1/0:2} demo"},
                 {12.1, "{0:2/0:2} demo"}, {14.0, "{0:2/0:2} demo"}};
    for (const auto& s : steps) {
        at_seconds(s.t);
        frame();
        EXPECT_STREQ(buf, s.text) << "at " << s.t << " s";
    }
}

TEST_F(TitleTest, RandomQuietKeepsItsMotionWhileASongPlaysOnSteadily)
{
    set("blur_style", "Random quiet");
    set("transition_speed", "Slow switch");
    new_song({KAL_SONGINFO_TYPE_SIMPLE, "demo", nullptr, nullptr, 185000, 0});
    KN::Audio audio;
    audio.set_rate(44100);
    std::vector<float> tone(1470);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.6f * std::sin(float(i) * 0.0627f);
    std::vector<int> renewed;
    for (int n = 0; n < 30 * 30; ++n) {
        at_seconds(n / 30.0);
        events();
        audio.push(tone.data(), tone.data(), tone.size());
        const int before = styletransition;
        act_quenzel_render(plugin, video, &audio);
        // The first two frames choose and renew as the state left by other tests has it.
        if (styletransition > before && n >= 2)
            renewed.push_back(n);
        if (n == 299) {
            // A seek back is a new start: the next quiet spell renews the motion.
            new_song({KAL_SONGINFO_TYPE_SIMPLE, "demo", nullptr, nullptr, 185000, 2000});
        }
    }
    // The seek's quiet spell starts on the frame after it arrives; a slow dissolve finishes.
    EXPECT_EQ(renewed, (std::vector<int>{301}));
    EXPECT_LT(styletransition, 0);
}

TEST_F(TitleTest, WithoutSongInformationNothingHappens)
{
    std::strcpy(buf, "left over");
    beatquiet = 0;
    for (int n = 0; n < 40; ++n) {
        at_seconds(n / 10.0);
        EXPECT_EQ(frame(), 0);
        EXPECT_EQ(beatquiet, 0);
    }
    EXPECT_STREQ(buf, "left over");
}

TEST_F(TitleTest, LongTitlesAreShortenedAtACharacterBoundary)
{
    std::string song;
    for (int i = 0; i < 700; ++i)
        song += "\xc3\xa9"; // two bytes each
    new_song({KAL_SONGINFO_TYPE_ADVANCED, nullptr, song.c_str(), "Someone", 185000, 0});
    EXPECT_GT(frame(), 0);
    const std::string text = buf;
    ASSERT_LT(text.size(), sizeof buf);
    EXPECT_GT(text.size(), 990u);
    EXPECT_EQ(text.substr(text.size() - 3), "...");
    // The last character before the dots is whole.
    EXPECT_EQ(text.substr(text.size() - 5, 2), "\xc3\xa9");
}

} // namespace
} // namespace quenzel::test
