// The frame pipeline: sample conversion, loudness, the beat detector, slow motion, floaters.
#include "bitmap.h"
#include "blur.h"
#include "color.h"
#include "fixture.h"
#include "quenzel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace quenzel::test {
namespace {

// Follows sound from a float sample to a finished picture, one stage at a time: conversion to 16
// bits, loudness and trigger point, the beat decision, then whole frames and the floaters drawn on
// them. The stages keep their state in module globals such as aged, elapsed, img_buf and floater,
// which the tests set directly before a call and inspect after it. Tests that render need the
// picture size and the colour map first, so their fixture sets up both.
TEST(SampleConversion, ScalesTruncatesAndKeepsTheLow16Bits)
{
    // Values are multiplied by 32767 and cut toward zero, so 0.5 gives 16383. Beyond full scale
    // they wrap instead of clamping: 1.5 gives 49150, which is 49150 - 65536 = -16386 in 16 bits.
    // NaN has no integer value and must come out as 0.
    const struct {
        float in;
        int16_t out;
    } cases[] = {{0.0f, 0},          {1.0f, 32767},  {-1.0f, -32767}, {0.5f, 16383},
                 {-0.5f, -16383},    {1.5f, -16386}, {2.0f, -2},      {-1.5f, 16386},
                 {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(quenzel_sample(c.in), c.out) << c.in;
}

TEST(Loudness, MeasuresTheSwingAfterThePeakAndCentresTheTrigger)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int16_t>> samples; // index, value; the rest are 0
        int loudness;
        int trigger;
    };
    // The trigger is the middle between the peak and the lowest sample after it: 10 and 20 give
    // 15, while 10 and 11 give 10 after integer division. In the second case the swing is just
    // 1000, and 820 is (1000 × 60 + 1500) / 75, so the earlier trough still has a part in the
    // smaller term.
    const Case cases[] = {
        {"silence", {}, 0, 0},
        // Peak at 10, lowest at 20: (2000 × 60 + 2000) / 75.
        {"peak then trough", {{10, 1000}, {20, -1000}}, 1626, 15},
        // A trough before the peak does not count: the peak restarts the minimum, which is
        // then the 0 right after it.
        {"trough then peak", {{5, -500}, {10, 1000}}, 820, 10},
        // Only the first 127 samples are looked at.
        {"late peak", {{127, 30000}, {200, -30000}}, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> s(512, 0);
        for (auto [i, v] : c.samples)
            s[size_t(i)] = v;
        // Starting from -1 shows whether the function writes the trigger at all, even where 0 is
        // expected.
        int trigger = -1;
        EXPECT_EQ(quenzel_loudness(s.data(), &trigger), c.loudness) << c.name;
        EXPECT_EQ(trigger, c.trigger) << c.name;
    }
}

// Puts the beat detector into a chosen state, so that one call can be judged without playing a run
// of frames to get there.
class BeatTest : public ModuleTest {
protected:
    struct State {
        int aged, elapsed, prevbeat, sensitivity, history;
    };

    void set_state(const State& s)
    {
        aged = s.aged;
        elapsed = s.elapsed;
        prevbeat = s.prevbeat;
        beatbase = 0;
        config.beat_sensitivity = s.sensitivity;
        // The whole history gets one level, so the outcome does not depend on which slot the
        // detector looks at next.
        std::fill(std::begin(beathistory), std::end(beathistory), s.history);
        isquiet = 0;
        beatquiet = 0;
    }
};

TEST_F(BeatTest, FiresOnlyUnderItsRules)
{
    // elapsed is counted up before the rules are applied, so 29 is judged as 30, 14 as 15 and 100
    // as 101; the last two fall just outside the allowed range. With sensitivity 0 the interval
    // must also be near the previous one: 30 against 30 fires, 30 against 60 does not, though
    // sensitivity 4 accepts it.
    const struct {
        const char* name;
        State state;
        int loudness;
        int beat;
    } cases[] = {
        {"a loud frame in a steady rhythm", {4000, 29, 30, 4, 3000}, 8000, 1},
        {"within 15 frames of the last beat", {4000, 14, 15, 4, 3000}, 8000, 0},
        {"more than 100 frames since the last beat", {4000, 100, 101, 4, 3000}, 8000, 0},
        {"average below 2000", {1000, 29, 30, 4, 3000}, 8000, 0},
        {"average exactly 2000", {1000, 29, 30, 4, 30000}, 9000, 0},
        {"not loud enough against the average", {4000, 29, 30, 4, 3000}, 4800, 0},
        {"sensitivity 0 away from the last interval", {4000, 29, 60, 0, 3000}, 8000, 0},
        {"sensitivity 4 away from the last interval", {4000, 29, 60, 4, 3000}, 8000, 1},
        {"sensitivity 0 near the last interval", {4000, 29, 30, 0, 3000}, 8000, 1},
    };
    for (const auto& c : cases) {
        set_state(c.state);
        const BeatResult r = quenzel_beat(c.loudness);
        EXPECT_EQ(r.beat, c.beat) << c.name;
        // A beat restarts the count and stores the interval that just ended, including the current
        // frame: from 29 both prevbeat and beatbase become 30. Without a beat these values are not
        // checked.
        if (r.beat) {
            EXPECT_EQ(elapsed, 0) << c.name;
            EXPECT_EQ(prevbeat, c.state.elapsed + 1) << c.name;
            EXPECT_EQ(beatbase, c.state.elapsed + 1) << c.name;
        }
    }
}

TEST_F(BeatTest, ThicknessFollowsLoudnessUpToThree)
{
    const struct {
        int loudness;
        int thick_on_beats;
        int thickness;
    } cases[] = {{2000, 1, 1}, {4000, 1, 2}, {40000, 1, 3}, {40000, 0, 1}};
    for (const auto& c : cases) {
        // With elapsed at 5 the frame is too close to the last beat to fire, so the thickness is
        // seen to follow loudness without one.
        set_state({4000, 5, 50, 4, 0});
        config.thick_on_beats = c.thick_on_beats;
        EXPECT_EQ(quenzel_beat(c.loudness).thickness, c.thickness) << c.loudness;
    }
}

TEST_F(BeatTest, SilenceFadesOutAndMarksOneQuietStart)
{
    // The average starts at 5000 and sinks with each silent frame. The quiet mark must come in a
    // single frame, after the average has dropped below 500, and not again in the frames that
    // follow.
    set_state({5000, 0, 0, 4, 0});
    int quiet_frames = 0, first_quiet = -1;
    for (int frame = 0; frame < 60; ++frame) {
        const BeatResult r = quenzel_beat(0);
        EXPECT_EQ(r.beat, 0);
        EXPECT_EQ(r.thickness, 0) << "frame " << frame;
        if (r.quiet) {
            ++quiet_frames;
            first_quiet = frame;
            EXPECT_LT(aged, 500);
        }
        if (aged >= 500) {
            EXPECT_EQ(r.quiet, 0);
        }
    }
    EXPECT_EQ(quiet_frames, 1);
    // One silent frame is not enough to count as quiet, as the average needs time to fall.
    EXPECT_GT(first_quiet, 0);
}

// Adds an 80 by 60 picture and a colour map to the module set-up, which is what a full frame needs
// before it can be rendered.
class PipelineTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        resize(80, 60);
        color_genmap(&priv, 0);
    }

    std::vector<int16_t> silence = std::vector<int16_t>(512, 0);
};

TEST_F(PipelineTest, SlowMotionDrawsEveryOtherFrame)
{
    config.slow_motion = 1;
    oddeven = 0;
    for (int call = 1; call <= 6; ++call) {
        // img_rippleshift moves on only when a frame is really drawn, so comparing it before and
        // after a call tells a drawn frame from a skipped one. From oddeven 0, calls 2, 4 and 6
        // draw. The skipped calls must still leave an image for the caller to show.
        const uint8_t phase = img_rippleshift;
        __quenzel_render_pcm(&priv, silence.data());
        EXPECT_EQ(img_rippleshift != phase, call % 2 == 0) << "call " << call;
        EXPECT_NE(priv.image, nullptr);
    }
}

TEST_F(PipelineTest, TheOverallEffectIsChosenByItsWholeName)
{
    // Without an effect the caller gets img_buf itself; each of the three effects delivers its
    // picture in another buffer. "Bump" is just part of a name and therefore counts as no effect.
    const struct {
        const char* effect;
        bool in_place;
    } cases[] = {{"Normal effect", true},  {"Bump effect", false}, {"Anti-fade effect", false},
                 {"Ripple effect", false}, {"Bump", true}};
    for (const auto& c : cases) {
        set_string(config.overall_effect, c.effect);
        __quenzel_render_pcm(&priv, silence.data());
        EXPECT_EQ(priv.image == img_buf, c.in_place) << c.effect;
        EXPECT_EQ(priv.image_width, 80);
        EXPECT_EQ(priv.image_height, 60);
    }
}

TEST_F(PipelineTest, EveryStyleAtEverySpeedStaysWithinItsBuffers)
{
    const char* whens[] = {"No blur", "Reduced blur", "Full blur", "Melt", "Smear", "Random blur",
                           "Blur on beats"};
    const char* effects[] = {"Normal effect", "Bump effect", "Anti-fade effect", "Ripple effect"};
    const char* plots[] = {"Line", "Mirrored", "Dots", "Fuzzy dots", "Plus signs", "Airbrush",
                           "Starburst", "Inertia", "Radar", "Edges", "None"};
    const char* signals[] = {"Oscilloscope", "Phase shift", "Flower", "Radial spectrum",
                             "High/Low plot", "Stereo spectrum", "Mono spectrum"};
    const char* floaters[] = {"No floaters", "Dots", "Slow floaters", "Fast floaters",
                              "Retro floaters"};
    std::vector<int16_t> loud(512);
    // The level jumps between high and low within every seven samples. Over 512 samples the upper
    // values run from 30000 down to 4450 and the lower ones from -27907 up to -12159, so the cast
    // to 16 bits loses nothing.
    for (int i = 0; i < 512; ++i)
        loud[size_t(i)] = int16_t(i % 7 < 3 ? 30000 - i * 50 : -28000 + i * 31);
    set_string(config.transition_speed, "Fast switch");
    set_string(config.show_info, "Always show info");
    config.show_timestamp = 1;
    config.hue_on_beats = 1;
    songinfo = kal_songinfo_new(KAL_SONGINFO_TYPE_NULL);
    KalSongInfo* song = kal_songinfo_new(KAL_SONGINFO_TYPE_ADVANCED);
    kal_songinfo_set_song(song, "A title long enough to need a second line on a narrow picture");
    kal_songinfo_set_artist(song, "Someone");
    kal_songinfo_set_length(song, 185000);
    quenzel_event_newsong(song);
    // The record is freed right after the event while frames are still to be rendered, so the
    // module must not go on using this pointer.
    kal_songinfo_free(song);
    // k keeps counting from one CPU setting to the next. As the lists differ in length, its
    // remainders pair each motion with changing choices, without running every combination.
    int k = 0;
    for (const char* cpu : {"Fast CPU", "Medium CPU", "Slow CPU"}) {
        resize(90, 58, cpu);
        for (int motion = 0; blur_name(motion); ++motion, ++k) {
            SCOPED_TRACE(std::string(cpu) + ", " + blur_name(motion));
            set_string(config.blur_style, blur_name(motion));
            set_string(config.blur_when, whens[k % 7]);
            set_string(config.overall_effect, effects[k % 4]);
            set_string(config.plot_style, plots[k % 11]);
            set_string(config.signal_style, signals[k % 7]);
            set_string(config.floaters, floaters[k % 5]);
            set_string(config.color_style, color_name(k % 18));
            set_string(config.background, color_background_name(k % 7));
            set_string(config.flash_style, bitmap_flash_name(k % 17));
            set_string(config.blur_stencil, bitmap_stencil_name(k % 16));
            color_genmap(&priv, 0);
            // Frames 0, 3, 6 and 9 are silent and the others loud, so each combination sees both
            // and the changes between them.
            for (int frame = 0; frame < 10; ++frame)
                __quenzel_render_pcm(&priv, frame % 3 ? loud.data() : silence.data());
            // The two rows above the picture must stay zero; a write that ran over the upper edge
            // would remain visible there.
            ASSERT_TRUE(std::all_of(img_buf - 2 * img_bpl, img_buf,
                                    [](unsigned char v) { return v == 0; }));
            ASSERT_EQ(img_bpl, img_width);
        }
    }
    kal_songinfo_free(songinfo);
    // The global is cleared after the free, so later code finds no pointer to released memory.
    songinfo = nullptr;
}

// Adds a picture motion with a known direction, against which the path of a floater can be
// checked.
class FloaterTest : public PipelineTest {
protected:
    long dots(uint8_t colour) const
    {
        return std::count(img_buf, img_buf + long(img_width) * img_height, colour);
    }

    // Every pixel takes its value from the one below: pictures rise by a row per frame.
    void rising_motion()
    {
        // img_source holds, for each pixel, the address its next value is taken from. For the
        // bottom row that address lies in the row just below the picture.
        for (long o = 0; o < long(img_height) * img_bpl; ++o)
            img_source[o] = img_buf + o + img_bpl;
    }
};

TEST_F(FloaterTest, DotsDrawExactlyOneDotAtANewPlaceEachFrame)
{
    set_string(config.floaters, "Dots");
    rising_motion();
    std::vector<std::pair<int, int>> places;
    for (int frame = 0; frame < 8; ++frame) {
        // Clearing the picture leaves only this frame's dot to count: 5 by 5 pixels less the four
        // corners, which is 21.
        std::memset(img_buf, 0, size_t(img_width) * img_height);
        quenzel_floaters(0);
        EXPECT_EQ(dots(254), 21) << "frame " << frame;
        places.emplace_back(floater[0].x, floater[0].y);
    }
    std::sort(places.begin(), places.end());
    // Places are chosen afresh and may repeat by chance, so more than four different ones out of
    // eight are enough. unique only removes neighbours, hence the sort.
    EXPECT_GT(std::unique(places.begin(), places.end()) - places.begin(), 4);
}

TEST_F(FloaterTest, FloatersRideTheMotion)
{
    const struct {
        const char* kind;
        int dy; // per frame; Slow floaters move on every other frame
    } cases[] = {{"Fast floaters", -2}, {"Retro floaters", 1}, {"Slow floaters", -1}};
    rising_motion();
    for (const auto& c : cases) {
        set_string(config.floaters, c.kind);
        prevfloaters = 1;
        floater[0] = {30, 30, 0, 254};
        quenzel_floaters(0);
        quenzel_floaters(0);
        // Slow floaters move once in any two successive frames, whichever of the two it is. From
        // row 30 the fast ones reach 26, the retro ones, which go against the motion, 32, and the
        // slow ones 29.
        const int frames_moved = c.kind[0] == 'S' ? 1 : 2;
        EXPECT_EQ(floater[0].x, 30) << c.kind;
        EXPECT_EQ(floater[0].y, 30 + frames_moved * c.dy) << c.kind;
    }
}

TEST_F(FloaterTest, FloatersRespawnOnABeatAndWhereNothingMoves)
{
    set_string(config.floaters, "Fast floaters");
    prevfloaters = 1;
    // The age starts at 5, so finding 0 afterwards shows that the floater was placed anew.
    floater[0] = {30, 30, 5, 254};
    quenzel_floaters(0); // the identity motion: the floater cannot move
    EXPECT_EQ(floater[0].age, 0);

    // Now the floater could move, which leaves the beat as the reason for the second respawn.
    rising_motion();
    floater[0] = {30, 30, 5, 254};
    quenzel_floaters(1);
    EXPECT_EQ(floater[0].age, 0);
}

} // namespace
} // namespace quenzel::test
